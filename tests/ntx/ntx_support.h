// Fixtures of the index tests: a scratch directory, one-field tables and raw file edits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/table/format/field.h"
#include "runtime/table/format/little_endian.h"
#include "runtime/table/files/ntx_index.h"
#include "tests/support/thrown.h"
#include "tools/lib/ntx_builder.h"

namespace vorn::ntxtest {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("vorn-ntx-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).generic_string(); }

 private:
  std::filesystem::path path_;
};

// A table of one character field KEY of the given width: a record is a blank
// deletion flag and the key text.
inline std::vector<FieldDesc> keyFields(uint32_t width) { return {FieldDesc{"KEY", 'C', width, 0, 1}}; }

// A table of one numeric field CUS of width 5.
inline std::vector<FieldDesc> cusFields() { return {FieldDesc{"CUS", 'N', 5, 0, 1}}; }

inline std::vector<uint8_t> cusRecord(int cus) {
  std::string text = std::to_string(cus);
  std::string rec = " " + std::string(5 - text.size(), ' ') + text;
  return {rec.begin(), rec.end()};
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Opens the index at `path` (keys of `width`), makes the change and closes it: the file's bytes then.
inline std::vector<uint8_t> bytesAfter(const std::string& path, uint32_t width,
                                       const std::function<void(NtxIndex&)>& change) {
  {
    auto index = NtxIndex::open(path, keyFields(width), {});
    change(*index);
    index->close();
  }
  return readFile(path);
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return vorn::get16(b.data() + at); }
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return vorn::get32(b.data() + at); }
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { vorn::put16(b.data() + at, v); }
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { vorn::put32(b.data() + at, v); }

// Builds an index over the KEY field from (key, recno) pairs.
inline void buildKeys(const std::string& path, uint32_t width, const std::vector<std::pair<std::string, uint32_t>>& keys,
                      bool unique = false) {
  NtxBuilder builder(path, "KEY", keyFields(width), {}, unique);
  for (const auto& [k, r] : keys) builder.addKey(k, r);
  builder.finish();
}

// An index at `path` of keys 100 wide built with "k1" .. "kN" for records 1 .. N: its bytes.
inline std::vector<uint8_t> builtWithNumberedKeys(const std::string& path, uint32_t n) {
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (uint32_t i = 1; i <= n; ++i) keys.push_back({"k" + std::to_string(i), i});
  buildKeys(path, 100, keys);
  return readFile(path);
}

inline std::string padded(std::string key, size_t width) {
  key.resize(width, ' ');
  return key;
}

// While it lives, `observer` is told the path of every file write that completed
// (platform::setWriteObserverForTests).
class ObservedWrites {
 public:
  explicit ObservedWrites(std::function<void(const std::string&)> observer) {
    platform::setWriteObserverForTests(std::move(observer));
  }
  ~ObservedWrites() { platform::setWriteObserverForTests(nullptr); }
  ObservedWrites(const ObservedWrites&) = delete;
  ObservedWrites& operator=(const ObservedWrites&) = delete;
};

using test::thrown;

}  // namespace vorn::ntxtest

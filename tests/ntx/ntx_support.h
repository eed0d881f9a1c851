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

#include "runtime/error.h"
#include "runtime/table/field.h"
#include "runtime/table/ntx_index.h"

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

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds an index over the KEY field from (key, recno) pairs.
inline void buildKeys(const std::string& path, uint32_t width, const std::vector<std::pair<std::string, uint32_t>>& keys,
                      bool unique = false) {
  NtxBuilder builder(path, "KEY", keyFields(width), {}, unique);
  for (const auto& [k, r] : keys) builder.addKey(k, r);
  builder.finish();
}

inline std::string padded(std::string key, size_t width) {
  key.resize(width, ' ');
  return key;
}

// Runs `f` and returns the RuntimeError it throws (failing the test when it throws none).
inline RuntimeError thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e;
  }
  ADD_FAILURE() << "no RuntimeError thrown";
  return RuntimeError(ErrorKind::Argument, "none");
}

}  // namespace vorn::ntxtest

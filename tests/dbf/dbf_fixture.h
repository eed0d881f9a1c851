// Small tables built in the test, in a directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/table/format/little_endian.h"
#include "runtime/table/cursor/work_areas.h"
#include "tests/support/fake_clock.h"
#include "tools/lib/dbf_writer.h"

namespace vorn::test {

class TableDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-dbf-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Forward slashes on every system, as the program names its files.
  std::string path(const std::string& name) const { return (dir_ / name).generic_string(); }
  std::string dirPath() const { return dir_.generic_string(); }

  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void setBytes(const std::string& name, const std::vector<uint8_t>& data) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  // A customer table: cus N(6), branch C(1), balance N(10,2), paid L, since D.
  void writeCustomers(const std::string& name, int count, uint8_t version = 0x03) const {
    DbfWriter w(path(name), {{"cus", 'N', 6}, {"branch", 'C', 1}, {"balance", 'N', 10, 2}, {"paid", 'L', 1},
                             {"since", 'D', 8}},
                version);
    for (int i = 1; i <= count; ++i) {
      w.append();
      w.set("cus", i);
      w.set("branch", i % 2 ? "A" : "B");
      w.set("balance", i * 1.25);
      w.set("paid", i % 3 == 0);
      w.set("since", Date::fromYmd(2020, 1, i % 28 + 1));
    }
    w.finish();
  }

  std::filesystem::path dir_;
};

// A TableDir with a set of work areas on a clock at 17 May 2024; every table is
// closed before the directory goes.
class AreasDir : public TableDir {
 protected:
  void TearDown() override {
    areas.closeAll(true);
    TableDir::TearDown();
  }

  Settings settings;
  FakeClock clock{Date::fromYmd(2024, 5, 17)};
  WorkAreas areas{settings, clock};
};

inline uint32_t headerCount(const std::vector<uint8_t>& b) {
  return get32(b.data() + 4);
}

}  // namespace vorn::test

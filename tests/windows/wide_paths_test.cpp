// File names outside ASCII on Windows, and outside the ANSI code page of a
// Western machine too ("Ł"): a data directory such as D:\Daten\Zürich Łódź and
// a user whose temporary folder has such a name. The program holds names as
// UTF-8 text and gives them to the system in wide characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

class WidePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("vorn-wide-" + std::to_string(GetCurrentProcessId()));
    data_ = base_ / L"Daten" / L"Zürich Łódź";
    temp_ = base_ / L"Jürgen Łukasz" / L"Temp";
    fs::create_directories(data_);
    fs::create_directories(temp_);
    std::ofstream(data_ / "IMERCH.DBF", std::ios::binary) << "the bytes of a table";
    wchar_t previous[MAX_PATH + 1] = {};
    hadTmp_ = GetEnvironmentVariableW(L"TMP", previous, MAX_PATH + 1) > 0;
    previousTmp_ = previous;
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", (temp_.wstring() + L"\\").c_str()));
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"TMP", hadTmp_ ? previousTmp_.c_str() : nullptr);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path base_;
  fs::path data_;
  fs::path temp_;
  bool hadTmp_ = false;
  std::wstring previousTmp_;
};

TEST_F(WidePaths, ATableIsFoundOpenedAndCopiedForAPreview) {
  const std::string dir = platform::pathText(data_);
  const std::optional<std::string> found = platform::findFile(dir, "imerch.dbf");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(platform::fileNameOf(*found), "IMERCH.DBF");
  EXPECT_EQ(platform::directoryOf(*found), dir);
  EXPECT_TRUE(platform::isWritable(*found));

  platform::File table = platform::File::open(*found, platform::File::Mode::ReadWrite);
  ASSERT_TRUE(table.tryLockExclusive());
  EXPECT_EQ(table.name(), "IMERCH.DBF");
  {
    // The preview's copy is made in the user's temporary folder and is gone when closed.
    platform::File copy = table.privateCopy();
    EXPECT_EQ(copy.size(), table.size());
    EXPECT_FALSE(fs::is_empty(temp_)) << "the copy is in the temporary folder while open";
  }
  EXPECT_TRUE(fs::is_empty(temp_));
}

}  // namespace
}  // namespace vorn::test

// vorn.exe, the Windows build, run under wine on a real terminal next to the
// Linux vorn. Runs when VORN_WINDOWS_BUILD names the Windows build directory
// (./tools/test-all sets it once both builds are there); skipped otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/operator.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("VORN_WINDOWS_BUILD");
    if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "VORN_WINDOWS_BUILD is not set";
    build_ = dir;
  }
  std::string wine(const std::string& exe, const std::string& arguments = {}) const {
    return "wine " + shellQuote(build_ + "/" + exe) + (arguments.empty() ? "" : " " + arguments);
  }
  std::string build_;
};

TEST_F(WindowsBuild, AFullRunLeavesTheSameBytesAsTheLinuxRunOnTheSameDay) {
  DataDir onLinux;
  DataDir onWindows;
  onLinux.writeSample(3000, 7);
  onWindows.writeSample(3000, 7);
  {
    TmuxSession vorn(shellQuote(VORN_BINARY), onLinux.path());
    ASSERT_TRUE(StartFullRun(vorn, "B"));
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 0);
  }
  {
    TmuxSession vorn(wine("vorn.exe"), onWindows.path());
    ASSERT_TRUE(StartFullRun(vorn, "B"));
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 0);
    EXPECT_NE(vorn.screenText().find("DELETION REPORT"), std::string::npos) << "the report stays in the window";
  }
  const auto linuxFiles = onLinux.snapshot();
  const auto windowsFiles = onWindows.snapshot();
  EXPECT_EQ(changedFiles(linuxFiles, windowsFiles), std::vector<std::string>{});
  EXPECT_EQ(onWindows.check(), std::vector<std::string>{});
}

// The preview on Windows: its private copies are files the system deletes when
// vorn ends; the data directory keeps every byte, the report says what would go,
// and its kept copy has the system's line ends.
TEST_F(WindowsBuild, APreviewChangesNoByteAndKeepsItsReport) {
  DataDir dir;
  dir.writeSample(3000, 7);
  const auto before = dir.snapshot();
  {
    TmuxSession vorn(wine("vorn.exe", "--preview --report report.txt"), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "B"));
    ASSERT_TRUE(vorn.waitFor("WOULD BE deleted from branch: B")) << vorn.screenText();
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 0);
  }
  const std::string report = dir.bytes("report.txt");
  EXPECT_NE(report.find("WOULD BE deleted from branch: B\r\n"), std::string::npos) << report;
  dir.removeFile("report.txt");
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

TEST_F(WindowsBuild, ATableAnotherWindowsProgramHoldsStopsTheRunBeforeAnyChange) {
  DataDir dir;
  dir.writeSample(300);
  const auto before = dir.snapshot();
  {
    // The holder keeps isub.dbf until its input ends, with the session.
    TmuxSession holder("sleep 600 | " + wine("tests/vorn-probe.exe", "hold isub.dbf"), dir.path());
    ASSERT_TRUE(holder.waitFor("held")) << holder.screenText();
    TmuxSession vorn(wine("vorn.exe"), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "B"));
    ASSERT_TRUE(vorn.waitFor("Unable to gain exclusive access to isub.dbf")) << vorn.screenText();
    vorn.sendKeys({"Enter"});
    EXPECT_EQ(vorn.waitExit(), 2);
  }
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test

// vorn.exe, the Windows build, run under wine on a real terminal next to the
// Linux vorn. Runs when VORN_WINDOWS_BUILD names the Windows build directory
// (./tools/test-all sets it once both builds are there); skipped otherwise.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A whole run of `branch`, the report answered, ending with status 0.
void runToTheEnd(TmuxSession& vorn, std::string_view branch) {
  ASSERT_TRUE(StartFullRun(vorn, branch));
  ASSERT_TRUE(LeaveReport(vorn));
  EXPECT_EQ(vorn.waitExit(), 0);
}

// Large enough that the merchandise phase is still at work under wine (over a
// second) when the test acts on it after seeing the phase's banner.
constexpr int kLongRunItems = 100000;
constexpr const char* kMerchandiseBanner = "Expelling branch K merchandise.";

// The long sample in `dir`, and in `finished` the same files after a whole run
// of the Linux vorn: the end state a run over `dir` must reach.
void writeLongSample(DataDir& dir, DataDir& finished) {
  finished.writeSample(kLongRunItems, 7);
  for (const auto& [name, bytes] : finished.snapshot()) dir.setBytes(name, bytes);
  TmuxSession vorn(shellQuote(VORN_BINARY), finished.path());
  runToTheEnd(vorn, "K");
}

TEST_F(WindowsBuild, AFullRunLeavesTheSameBytesAsTheLinuxRunOnTheSameDay) {
  DataDir onLinux;
  DataDir onWindows;
  onLinux.writeSample(3000, 7);
  onWindows.writeSample(3000, 7);
  {
    TmuxSession vorn(shellQuote(VORN_BINARY), onLinux.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
  }
  {
    TmuxSession vorn(wine("vorn.exe"), onWindows.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
    EXPECT_NE(vorn.screenText().find("DELETION REPORT"), std::string::npos) << "the report stays in the window";
  }
  const auto linuxFiles = onLinux.snapshot();
  const auto windowsFiles = onWindows.snapshot();
  EXPECT_EQ(changedFiles(linuxFiles, windowsFiles), std::vector<std::string>{});
  EXPECT_EQ(onWindows.check(), std::vector<std::string>{});
}

// vorn.exe with the answers as options and no console at all (standard input
// closed, output into files): the bytes of the Linux screen's run with the same
// answers, the report's lines on standard output with the system's line ends,
// the phases' banners on standard error.
TEST_F(WindowsBuild, ARunWithoutAConsoleLeavesTheBytesOfTheLinuxScreensRun) {
  DataDir onLinux;
  DataDir onWindows;
  onLinux.writeSample(3000, 7);
  onWindows.writeSample(3000, 7);
  {
    TmuxSession vorn(shellQuote(VORN_BINARY), onLinux.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
  }
  const std::string out = onLinux.path() + "-vorn-exe-out";
  const std::string err = out + "-err";
  const std::string command = "cd " + shellQuote(onWindows.path()) + " && env -u TERM " +
                              wine("vorn.exe", "--branch B --yes") + " <&- >" + shellQuote(out) + " 2>" +
                              shellQuote(err);
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(changedFiles(onLinux.snapshot(), onWindows.snapshot()), std::vector<std::string>{});
  const auto readAndRemove = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
  };
  const std::string report = readAndRemove(out);
  const std::string errors = readAndRemove(err);
  EXPECT_NE(report.find("\r\n Note: The following data HAS been deleted from branch: B\r\n"), std::string::npos)
      << report;
  EXPECT_NE(errors.find("Expelling branch B merchandise."), std::string::npos) << errors;
  EXPECT_NE(errors.find("Working on customer number"), std::string::npos) << errors;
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

// Escape in the middle of the merchandise phase: the interruption alert, the
// report with the Escape caution, status 2; running vorn.exe again finishes the
// job, leaving the bytes an uninterrupted run leaves.
TEST_F(WindowsBuild, AnEscapeMidRunStopsThroughTheReportAndARerunFinishesTheJob) {
  DataDir dir;
  DataDir uninterrupted;
  ASSERT_NO_FATAL_FAILURE(writeLongSample(dir, uninterrupted));
  {
    TmuxSession vorn(wine("vorn.exe"), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "K"));
    ASSERT_TRUE(vorn.waitFor(kMerchandiseBanner)) << vorn.screenText();
    vorn.sendKeys({"Escape"});
    ASSERT_TRUE(vorn.waitFor("vorn program interrupted.")) << vorn.screenText();
    vorn.sendKeys({"Enter"});
    ASSERT_TRUE(vorn.waitFor("CAUTION: The deletion program was interrupted by Escape key.")) << vorn.screenText();
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 2);
  }
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
  EXPECT_NE(changedFiles(uninterrupted.snapshot(), dir.snapshot()), std::vector<std::string>{})
      << "the Escape left work for the rerun";
  {
    TmuxSession rerun(wine("vorn.exe"), dir.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(rerun, "K"));
  }
  EXPECT_EQ(changedFiles(uninterrupted.snapshot(), dir.snapshot()), std::vector<std::string>{});
}

// A second vorn.exe confirmed while the first is writing off the merchandise:
// its first open meets the share mode, it shows the alert and stops with
// status 2, and the first finishes as if it had been alone.
TEST_F(WindowsBuild, ASecondVornExeIsKeptOutWhileTheFirstHoldsTheTables) {
  DataDir dir;
  DataDir alone;
  ASSERT_NO_FATAL_FAILURE(writeLongSample(dir, alone));

  TmuxSession second(wine("vorn.exe"), dir.path());
  ASSERT_TRUE(ReachConfirmation(second, "K"));
  TmuxSession first(wine("vorn.exe"), dir.path());
  ASSERT_TRUE(StartFullRun(first, "K"));
  ASSERT_TRUE(first.waitFor(kMerchandiseBanner)) << first.screenText();
  second.type("Y");
  ASSERT_TRUE(second.waitFor("Unable to gain exclusive access to isub.dbf")) << second.screenText();
  second.sendKeys({"Enter"});
  EXPECT_EQ(second.waitExit(), 2);

  ASSERT_TRUE(LeaveReport(first));
  EXPECT_EQ(first.waitExit(), 0);
  EXPECT_EQ(changedFiles(alone.snapshot(), dir.snapshot()), std::vector<std::string>{});
}

// The data directory check: the alert, "Operation aborted!" left in the
// window, status 2, nothing touched.
TEST_F(WindowsBuild, AMissingDataFileStopsTheProgram) {
  DataDir dir;
  dir.writeSample(50);
  dir.removeFile("imerch.dbf");
  const auto before = dir.snapshot();
  TmuxSession vorn(wine("vorn.exe"), dir.path());
  ASSERT_TRUE(vorn.waitFor("This program must be executed")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  EXPECT_EQ(vorn.waitExit(), 2);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  EXPECT_EQ(vorn.screen()[5].substr(20, 18), "Operation aborted!") << vorn.screenText();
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

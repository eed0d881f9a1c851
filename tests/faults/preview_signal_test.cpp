// A preview stopped by a signal in the middle of its work: SIGTERM ends it as
// Escape does, SIGKILL at once. Either way the data directory keeps every byte
// and no file of the preview's is left anywhere: its copies never had a name.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/terminal_run.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program's open files that still have a name in `dir` besides the tables
// it holds; a private copy shows as "(deleted)" (or as an anonymous file).
std::vector<std::string> namedFilesOfItsOwn(int pid, const DataDir& dir, const std::string& tmp) {
  std::vector<std::string> named;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (ec || target.find("(deleted)") != std::string::npos) continue;
    const bool inData = target.rfind(dir.path() + "/", 0) == 0 && !dir.exists(fs::path(target).filename().string());
    if (inData || target.rfind(tmp + "/", 0) == 0) named.push_back(target);
  }
  return named;
}

class PreviewStopped : public ::testing::TestWithParam<int> {};

TEST_P(PreviewStopped, LeavesTheDirectoryByteIdenticalAndNothingBehind) {
  const int signo = GetParam();
  DataDir dir;
  dir.writeSample(20000);
  const auto before = dir.snapshot();
  const std::vector<std::string> names = entriesOf(dir.path());
  DataDir tmp;  // the preview's TMPDIR: it must stay empty

  VornOnTerminal vorn(dir, "--preview", "TMPDIR=" + shellQuote(tmp.path()));
  ASSERT_TRUE(vorn.startRemovalOfKInTheWriteOff(dir, [&] {
    EXPECT_EQ(namedFilesOfItsOwn(vorn.pid(), dir, tmp.path()), std::vector<std::string>{});
    vorn.signal(signo);
  })) << vorn.session().screenText();

  if (signo == SIGTERM) {
    ASSERT_TRUE(vorn.session().waitFor(kInterrupted)) << vorn.session().screenText();
    vorn.session().sendKeys({"Enter"});
    ASSERT_TRUE(vorn.session().waitFor(kReportPrompt)) << vorn.session().screenText();
    EXPECT_NE(vorn.session().screenText().find("WOULD BE deleted from branch: K"), std::string::npos);
    EXPECT_EQ(vorn.finishReport(), 2);
  } else {
    EXPECT_TRUE(vorn.session().waitExit().has_value());
  }
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  EXPECT_EQ(entriesOf(dir.path()), names);
  EXPECT_EQ(entriesOf(tmp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, PreviewStopped, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
                         });

}  // namespace
}  // namespace vorn::test

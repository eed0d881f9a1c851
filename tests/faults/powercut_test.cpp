// Whole runs of the real binary on a file system that keeps every write in
// memory until the program flushes that file, as a disk's cache does, cut at
// random moments: at the cut a random part of each file's unflushed writes
// reaches the disk and the rest is lost (the powercut tool, named by
// VORN_POWERCUT or found in the workplace's shared tools). Then vorn runs again
// on what reached the disk, to the end: every table holds the bytes of one
// uninterrupted run, every index is sound, no redo file is left.
//
// Needs FUSE (/dev/fuse, fusermount) and python3 with fusepy; skipped where
// any of them is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/table/redo_log.h"
#include "tests/faults/fault_support.h"
#include "tests/support/fixture.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

std::string powercutTool() {
  if (const char* path = std::getenv("VORN_POWERCUT"); path && *path) return path;
  for (const char* candidate : {VORN_SOURCE_DIR "/../shared/tools/powercut", "/work/shared/tools/powercut"})
    if (fs::exists(candidate)) return candidate;
  return {};
}

// vorn --branch K --yes in `dir`, without a terminal; its exit status.
int runWithoutTerminal(const std::string& dir, const std::function<void(pid_t)>& whileRunning = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(0);
    ::unsetenv("TERM");
    ::execl(VORN_BINARY, VORN_BINARY, "--branch", "K", "--yes", static_cast<char*>(nullptr));
    ::_exit(121);
  }
  if (whileRunning) whileRunning(pid);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The file system over `backing`, mounted at `mount` while it lives.
class PowerCutMount {
 public:
  PowerCutMount(const std::string& tool, const std::string& backing, const std::string& mount,
                const std::string& control)
      : mount_(mount), control_(control) {
    ::mkfifo(control.c_str(), 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/python3", "python3", tool.c_str(), backing.c_str(), mount.c_str(), control.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(121);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (mounted()) {
        up_ = true;
        break;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~PowerCutMount() {
    if (up_) (void)std::system(("fusermount -u -z " + mount_ + " >/dev/null 2>&1").c_str());
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PowerCutMount(const PowerCutMount&) = delete;
  PowerCutMount& operator=(const PowerCutMount&) = delete;
  bool up() const { return up_; }
  // The power goes: the mount freezes, a random part of the unflushed writes reaches the backing.
  bool cut(unsigned seed) {
    const std::string done = control_ + ".done";
    fs::remove(done);
    {
      std::ofstream fifo(control_);
      fifo << "cut " << seed << "\n";
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(done) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(done);
  }

 private:
  bool mounted() const {
    std::ifstream mounts("/proc/mounts");
    for (std::string line; std::getline(mounts, line);)
      if (line.find(" " + mount_ + " ") != std::string::npos) return true;
    return false;
  }
  std::string mount_, control_;
  pid_t pid_ = 0;
  bool up_ = false;
};

// Invariants 1, 2 and 12 (docs/invariants.md).
TEST(PowerCut, AtRandomMomentsOfWholeRunsThenARunOnWhatReachedTheDisk) {
  const std::string tool = powercutTool();
  if (tool.empty()) GTEST_SKIP() << "the powercut tool is not here (VORN_POWERCUT)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse";
  if (std::system("/usr/bin/python3 -c 'import fusepy' >/dev/null 2>&1 || "
                  "/usr/bin/python3 -c 'import fuse' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3's fusepy is absent";

  DataDir start;
  start.writeSample(20000, 3);
  const auto startFiles = start.snapshot();
  DataDir uninterrupted;
  for (const auto& [name, bytes] : startFiles) uninterrupted.setBytes(name, bytes);
  ASSERT_EQ(runWithoutTerminal(uninterrupted.path()), 0);
  const auto endFiles = uninterrupted.snapshot();

  std::mt19937 random(20261219);
  constexpr int kCuts = 8;
  int cutsInTheRun = 0;
  for (int cut = 0; cut < kCuts; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    DataDir backing;
    for (const auto& [name, bytes] : startFiles) backing.setBytes(name, bytes);
    const std::string mount = backing.path() + "-mount";
    const std::string control = backing.path() + "-control";
    fs::create_directories(mount);
    {
      PowerCutMount fsys(tool, backing.path(), mount, control);
      if (!fsys.up()) GTEST_SKIP() << "the FUSE mount could not be made here";
      const int waitMs = std::uniform_int_distribution<int>(50, 1200)(random);
      const int status = runWithoutTerminal(mount, [&](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        ASSERT_TRUE(fsys.cut(static_cast<unsigned>(cut)));
        ::kill(pid, SIGKILL);  // the machine is off: nothing more happens
      });
      EXPECT_TRUE(status == 128 + SIGKILL || status == 0 || status == 1) << status;
      if (status != 0) ++cutsInTheRun;
    }
    fs::remove_all(mount);
    fs::remove(control);
    fs::remove(control + ".done");

    ASSERT_EQ(runWithoutTerminal(backing.path()), 0);
    EXPECT_FALSE(backing.exists(kRedoFileName));
    EXPECT_EQ(backing.check(), std::vector<std::string>{});
    EXPECT_EQ(differingTables(backing.snapshot(), endFiles), std::vector<std::string>{});
  }
  EXPECT_GE(cutsInTheRun, kCuts / 4) << "the cuts came after the run had ended";
}

}  // namespace
}  // namespace vorn::test

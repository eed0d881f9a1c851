// Whole runs of the real binary on a file system that keeps every change in
// memory until the program makes it durable, as a disk's cache does (the
// power-cut file system, tests/support/powercut_fs.py): a file's bytes by an
// fsync of that file, a directory's entries by an fsync of that directory. The
// power goes at a random one of the changes a run makes (a first run on it
// counts them), in that change: the program dies there, and the disk keeps
// what was durable, at random a part of the rest as well, and at random the
// first sectors of the write the cut interrupted. Then vorn runs again on what
// reached the disk, to the end: every table holds the bytes of one
// uninterrupted run, every index is sound, no redo file is left. The last cut
// comes after a run that ended: its work is all on the disk already.
//
// Needs FUSE (/dev/fuse, fusermount) and python3 with fusepy; skipped where
// any of them is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/table/storage/redo_log.h"
#include "tests/faults/fault_support.h"
#include "tests/support/fixture.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPowerCutTool = VORN_SOURCE_DIR "/tests/support/powercut_fs.py";

// vorn --branch K --yes in `dir`, without a terminal; its exit status.
// `beforeItStarts` is called with the process id before the program starts.
int runWithoutTerminal(const std::string& dir, const std::function<void(pid_t)>& beforeItStarts = {}) {
  int go[2];
  if (::pipe(go) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::close(go[1]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(122);
    ::close(go[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(0);
    ::unsetenv("TERM");
    ::execl(VORN_BINARY, VORN_BINARY, "--branch", "K", "--yes", static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(go[0]);
  if (beforeItStarts) beforeItStarts(pid);
  const char byte = 1;
  const bool started = ::write(go[1], &byte, 1) == 1;
  ::close(go[1]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !started) return -1;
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
  // A command to the file system, and its answer ("" when none came).
  std::string ask(const std::string& command) {
    fs::remove(control_ + ".done");
    {
      std::ofstream fifo(control_);
      fifo << command << "\n";
    }
    return answer();
  }
  // The next answer of the file system (an armed cut's when it comes), "" when none came.
  std::string answer() {
    const std::string done = control_ + ".done";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(done) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = fileText(done);
    fs::remove(done);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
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

  // The changes of a whole run on the file system. A run may make more or fewer
  // (its batches close on time as well as on size): a cut not come by then comes
  // at the removal of the redo file, the run's last change.
  long changes = 0;
  {
    DataDir counted;
    for (const auto& [name, bytes] : startFiles) counted.setBytes(name, bytes);
    const std::string mount = counted.path() + "-mount";
    const std::string control = counted.path() + "-control";
    fs::create_directories(mount);
    {
      PowerCutMount fsys(kPowerCutTool, counted.path(), mount, control);
      if (!fsys.up()) GTEST_SKIP() << "the FUSE mount could not be made here";
      ASSERT_EQ(runWithoutTerminal(mount), 0);
      changes = std::atol(fsys.ask("count").c_str());
    }
    fs::remove_all(mount);
    fs::remove(control);
  }
  ASSERT_GT(changes, 1);

  std::mt19937 random(20261219);
  constexpr int kCuts = 8;
  int cutsInTheRun = 0;
  for (int cut = 0; cut < kCuts; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    const bool afterTheEnd = cut == kCuts - 1;
    // Half the cuts lose everything not durable; the others keep a random part of it.
    const std::string how = std::string(cut % 2 == 1 ? " keep" : "") + (random() % 2 == 0 ? " torn" : "");
    const long at = std::uniform_int_distribution<long>(1, changes)(random);
    DataDir backing;
    for (const auto& [name, bytes] : startFiles) backing.setBytes(name, bytes);
    const std::string mount = backing.path() + "-mount";
    const std::string control = backing.path() + "-control";
    fs::create_directories(mount);
    {
      PowerCutMount fsys(kPowerCutTool, backing.path(), mount, control);
      ASSERT_TRUE(fsys.up());
      const int status = runWithoutTerminal(mount, [&](pid_t pid) {
        if (afterTheEnd) return;
        ASSERT_EQ(fsys.ask("arm " + std::to_string(cut) + " " + std::to_string(at) + how +
                           " pid=" + std::to_string(pid) + " last=" + kRedoFileName),
                  "armed");
      });
      if (afterTheEnd) {
        EXPECT_EQ(status, 0);
        EXPECT_NE(fsys.ask("cut " + std::to_string(cut) + how), "");
      } else {
        EXPECT_NE(fsys.answer(), "") << "no cut came, at change " << at << " of " << changes;
      }
      EXPECT_TRUE(status == 128 + SIGKILL || status == 0 || status == 1) << status;
      if (status != 0) ++cutsInTheRun;
    }
    fs::remove_all(mount);
    fs::remove(control);
    if (afterTheEnd) {
      // A run that ended has made its work durable.
      EXPECT_FALSE(backing.exists(kRedoFileName));
      EXPECT_EQ(differingTables(backing.snapshot(), endFiles), std::vector<std::string>{});
    }

    // The machine back on: the disk mounted where it was (a redo file belongs to
    // its own directory), vorn run there again, and what it made durable laid
    // down in the backing directory by a cut after it.
    fs::create_directories(mount);
    {
      PowerCutMount fsys(kPowerCutTool, backing.path(), mount, control);
      ASSERT_TRUE(fsys.up());
      ASSERT_EQ(runWithoutTerminal(mount), 0);
      EXPECT_NE(fsys.ask("cut 0"), "");
    }
    fs::remove_all(mount);
    fs::remove(control);
    EXPECT_FALSE(backing.exists(kRedoFileName));
    EXPECT_EQ(backing.check(), std::vector<std::string>{});
    EXPECT_EQ(differingTables(backing.snapshot(), endFiles), std::vector<std::string>{});
  }
  EXPECT_GE(cutsInTheRun, kCuts / 4) << "the cuts came after the run had ended";
}

}  // namespace
}  // namespace vorn::test

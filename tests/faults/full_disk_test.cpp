// A text file vorn appends to on a disk with no room (a file size limit of 0
// stands for it): nothing could be written, and nothing is left behind, neither
// an empty error.log in the data directory nor a part of an entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fixture.h"
#include "tests/support/headless_backend.h"

namespace vorn::test {
namespace {

// While it lives, no file may grow: a write past the limit fails (EFBIG)
// instead of raising SIGXFSZ.
class NoRoom {
 public:
  NoRoom() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoRoom() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = nullptr;
};

TEST(FullDisk, TheErrorLogThatCannotBeWrittenLeavesNoFile) {
  DataDir dir;
  WorkingDirectory cwd(dir.path());
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<FakeClock>(Date::fromYmd(2025, 4, 1)));
  std::optional<std::string> failure;
  {
    NoRoom full;
    failure = runtime.writeErrorLog(RuntimeError(ErrorKind::Io, "write failed: No space left on device"));
  }
  EXPECT_TRUE(failure.has_value());
  EXPECT_FALSE(std::filesystem::exists("error.log"));
}

TEST(FullDisk, AnAppendThatFailsLeavesTheFileAsItWas) {
  DataDir dir;
  WorkingDirectory cwd(dir.path());
  std::ofstream("tonight.txt", std::ios::binary) << "an earlier night\n";
  std::optional<std::string> failure;
  {
    NoRoom full;
    failure = ext::APPENDTEXT("tonight.txt", "a line that does not fit\n");
  }
  EXPECT_TRUE(failure.has_value());
  EXPECT_EQ(fileText("tonight.txt"), "an earlier night\n");
}

}  // namespace
}  // namespace vorn::test

// The console of a run without a screen: which output becomes a line on which
// stream, how often the progress row is written, and what every wait for a key
// is answered with.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "runtime/console/stream_backend.h"
#include "runtime/rt.h"
#include "tests/support/fake_clock.h"

namespace vorn::test {
namespace {

class StreamBackendTest : public ::testing::Test {
 protected:
  StreamBackendTest() {
    auto clock = std::make_unique<FakeClock>();
    clock_ = clock.get();
    runtime_ = std::make_unique<Runtime>(std::make_unique<StreamBackend>(out_, errors_, *clock), std::move(clock));
  }
  int run(const std::function<void()>& main) { return runtime_->run(main); }

  std::ostringstream out_;
  std::ostringstream errors_;
  FakeClock* clock_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

// A phase's banner is a line at once; the progress row at most once a second,
// only as a record loop polls the keyboard, and only when it changed.
TEST_F(StreamBackendTest, BannersAtOnceProgressAtMostOnceASecond) {
  EXPECT_EQ(run([this] {
              DEVPOS(23, 1);
              DEVOUT("Expelling branch K merchandise.");
              DEVPOS(23, 39);
              DEVOUT("Working on -----");
              for (int record = 1; record <= 25; ++record) {
                DEVPOS(23, 50);
                DEVOUT(STR(record, 5));
                EXPECT_EQ(INKEY(), 0);
                clock_->advance(100);  // ten records a second
              }
              DEVPOS(23, 1);
              DEVOUT("Expelling branch K standard stock.");
              DEVPOS(23, 39);
              DEVOUT("Working on -----");
              EXPECT_EQ(INKEY(), 0);  // within the second after the banner: no line
              clock_->advance(5000);
              EXPECT_EQ(INKEY(), 0);
              clock_->advance(5000);
              EXPECT_EQ(INKEY(), 0);  // nothing changed since: no line
              // Written at the end, outside every record loop: never a line.
              DEVPOS(23, 25);
              DEVOUT("Press any key to display extraction summary report: ");
            }),
            kExitNormal);
  EXPECT_EQ(errors_.str(),
            "Expelling branch K merchandise.\n"
            "Expelling branch K merchandise.       Working on    11\n"
            "Expelling branch K merchandise.       Working on    21\n"
            "Expelling branch K standard stock.\n"
            "Expelling branch K standard stock.    Working on -----\n");
  EXPECT_EQ(out_.str(), "");
}

// The report's lines (QOUT) go to standard output as they stand, trailing
// blanks kept; its prompts and bell do not; each prompt is answered with Enter.
TEST_F(StreamBackendTest, LineOutputOnStdoutPromptsAnsweredWithEnter) {
  std::string typed = "untouched";
  EXPECT_EQ(run([&] {
              SCROLL();
              SETPOS(0, 0);
              QOUT("");
              QOUT(" DELETION REPORT    05/03/24");
              QOUT("Other data removed: Repairs Appros ");
              QOUT();
              QQOUT(CHR(7));
              typed = _ACCEPT(" Print screen for hard copy, or transcribe manually. (Press Return to quit)");
              _WAIT("Press any key to continue...");
            }),
            kExitNormal);
  EXPECT_EQ(out_.str(), "\n DELETION REPORT    05/03/24\nOther data removed: Repairs Appros \n\n");
  EXPECT_EQ(typed, "");
  EXPECT_EQ(errors_.str(), "");
}

// An alert is one line of prose on stderr, its lines joined without the box's
// separators; it takes its first option, which for the error handler is
// Cancel: status 1, no error log.
TEST_F(StreamBackendTest, AlertsAreLinesAndTheErrorHandlerAnswersCancel) {
  const std::filesystem::path log = std::filesystem::current_path() / "error.log";
  const bool hadLog = std::filesystem::exists(log);
  EXPECT_EQ(run([] {
              EXPECT_EQ(ALERT("Unable to gain exclusive access to isub.dbf;try again later"), 1);
              EXPECT_EQ(ALERT("CAUTION: Donor branch code was;not usually the default, 'A'.", {"No", "Yes"}), 1);
              EXPECT_EQ(ALERT("The last changes to these tables could not be written out:;imerch.dbf, istock.dbf"), 1);
              guarded("DBAPPEND", [] {
                throw RuntimeError(ErrorKind::Io, "no space left on device").inFile("ijournal.dbf").retryable();
              });
              ADD_FAILURE() << "the error handler did not end the program";
            }),
            kExitErrorHandler);
  EXPECT_EQ(errors_.str(),
            "vorn: Unable to gain exclusive access to isub.dbf try again later\n"
            "vorn: CAUTION: Donor branch code was not usually the default, 'A'. [No]\n"
            "vorn: The last changes to these tables could not be written out: imerch.dbf, istock.dbf\n"
            "vorn: Error Io: no space left on device. Operation: DBAPPEND. File: ijournal.dbf [Cancel]\n");
  EXPECT_EQ(std::filesystem::exists(log), hadLog) << "Cancel writes no error log";
}

}  // namespace
}  // namespace vorn::test

#include <ctime>

#include "runtime/platform/time.h"
#include "runtime/clock.h"

namespace vorn {

namespace {

class SystemClock final : public Clock {
 public:
  // Asked for every journal entry and every append: the calendar is consulted
  // once a second at most (the date cannot change within one).
  Date today() override {
    const std::time_t now = std::time(nullptr);
    if (now != todaySecond_ || today_.empty()) {
      platform::LocalDate d = platform::localDate();
      today_ = Date::fromYmd(d.year, d.month, d.day);
      todaySecond_ = now;
    }
    return today_;
  }
  // The console asks for the time two to three times per record (INKEY's poll
  // and redraw checks, DEVOUT's redraw check) only to throttle them to 1 ms and
  // 20 ms; a record takes a couple of microseconds. The clock is read on the
  // first call and then on every kReadEvery-th call, the calls between give the
  // last reading: a poll or a redraw comes at most that many calls late (tens of
  // microseconds in a record loop), never early.
  int64_t monotonicMs() override {
    if (callsSinceRead_ == 0) lastMs_ = platform::coarseMonotonicMs();
    if (++callsSinceRead_ == kReadEvery) callsSinceRead_ = 0;
    return lastMs_;
  }
  std::string timeOfDay() override { return platform::localTimeOfDay(); }

 private:
  static constexpr unsigned kReadEvery = 32;
  std::time_t todaySecond_ = 0;
  Date today_;
  unsigned callsSinceRead_ = 0;
  int64_t lastMs_ = 0;
};

}  // namespace

std::unique_ptr<Clock> systemClock() { return std::make_unique<SystemClock>(); }

}  // namespace vorn

#include "runtime/system_clock.h"

#include "runtime/platform/time.h"

namespace vorn {

namespace {

class SystemClock final : public Clock {
 public:
  // Asked for every journal entry and every append: the calendar is consulted
  // once a second at most, by the monotonic clock (a tick count, no call into
  // the system's calendar or time zones), so that a date changes at most a
  // second late.
  Date today() override {
    const int64_t now = platform::coarseMonotonicMs();
    if (today_.empty() || now - todayMs_ >= 1000 || now < todayMs_) {
      platform::LocalDate d = platform::localDate();
      today_ = Date::fromYmd(d.year, d.month, d.day);
      todayMs_ = now;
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
  int64_t todayMs_ = 0;
  Date today_;
  unsigned callsSinceRead_ = 0;
  int64_t lastMs_ = 0;
};

}  // namespace

std::unique_ptr<Clock> systemClock() { return std::make_unique<SystemClock>(); }

}  // namespace vorn

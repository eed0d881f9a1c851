#include "runtime/system_clock.h"

#include "runtime/platform/time.h"

namespace vorn {

namespace {

class SystemClock final : public Clock {
 public:
  // The monotonic clock is read every kReadEvery-th call of monotonicMs(): a
  // poll or a redraw comes at most that many calls late (tens of microseconds
  // in a record loop).
  SystemClock() : Clock(kReadEvery) {}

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
  std::string timeOfDay() override { return platform::localTimeOfDay(); }

 protected:
  int64_t readMonotonicMs() override { return platform::coarseMonotonicMs(); }

 private:
  static constexpr unsigned kReadEvery = 32;
  int64_t todayMs_ = 0;
  Date today_;
};

}  // namespace

std::unique_ptr<Clock> systemClock() { return std::make_unique<SystemClock>(); }

}  // namespace vorn

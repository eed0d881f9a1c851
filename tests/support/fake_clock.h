// Clocks of the test's choosing, in the place of the system's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/base/clock.h"

namespace vorn {

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(Date today = Date::fromYmd(2024, 3, 5), int64_t ms = 1'000'000) : today_(today), ms_(ms) {}
  Date today() override { return today_; }
  std::string timeOfDay() override { return time_; }

  void setToday(Date d) { today_ = d; }
  void advance(int64_t ms) { ms_ += ms; }
  void setTimeOfDay(std::string t) { time_ = std::move(t); }

 protected:
  int64_t readMonotonicMs() override { return ms_; }

 private:
  Date today_;
  int64_t ms_;
  std::string time_ = "14:30:00";
};

// A clock that moves on one day at every reading of the date, so two entries
// written one after the other lie on both sides of a midnight.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(Date first) : next_(first) {}
  Date today() override {
    const Date d = next_;
    next_ = Date::fromJulian(next_.julian() + 1);
    return d;
  }

 protected:
  int64_t readMonotonicMs() override { return ms_ += 5; }

 private:
  Date next_;
  int64_t ms_ = 1'000'000;
};

}  // namespace vorn

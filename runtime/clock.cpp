#include "runtime/platform/time.h"
#include "runtime/settings.h"

namespace vorn {

namespace {

class SystemClock final : public Clock {
 public:
  Date today() override {
    platform::LocalDate d = platform::localDate();
    return Date::fromYmd(d.year, d.month, d.day);
  }
  int64_t monotonicMs() override { return platform::coarseMonotonicMs(); }
  std::string timeOfDay() override { return platform::localTimeOfDay(); }
};

}  // namespace

std::unique_ptr<Clock> systemClock() { return std::make_unique<SystemClock>(); }

}  // namespace vorn

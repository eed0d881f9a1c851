// The system's clock: the local date and time of day, and a monotonic clock,
// read as cheaply as the record loops need (see system_clock.cpp).
#pragma once

#include <memory>

#include "runtime/base/clock.h"

namespace vorn {

std::unique_ptr<Clock> systemClock();

}  // namespace vorn

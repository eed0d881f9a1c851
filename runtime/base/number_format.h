// Numbers as text: rounding to decimals, the text a number field holds, STR().
#pragma once

#include <string>

#include "runtime/base/value.h"

namespace vorn {

// Decimal text of n rounded to `decimals` places, half away from zero on the
// number's decimal form at 15 significant digits, so that a computed amount
// rounds as its money value does (2.675 -> "2.68", -0.125 -> "-0.13",
// 1.15 * 1.5 -> "1.73"). No padding. A result that rounds to zero is written
// without a sign.
std::string roundedText(double n, int decimals);
// The text a number field of `decimals` decimals holds for n: a number read
// from a field with no more decimals than that keeps all its digits; any other
// number as roundedText gives it.
std::string numberText(const Value& n, int decimals);
// The number rounded as roundedText rounds it.
double roundTo(double n, int decimals);

// STR(n): a number read from a field in its field's width and decimals; a
// computed number in 10 characters (plus a point and its decimals, if it has any).
std::string STR(const Value& n);
// STR(n, w) and STR(n, w, d): rounded to d decimals, right-aligned in w. A number
// that needs more than w characters comes back in full, wider than asked: never asterisks.
std::string STR(double n, int width, int decimals = 0);

}  // namespace vorn

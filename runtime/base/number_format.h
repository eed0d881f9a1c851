// Numbers as text: the rounding rule, the text a number field holds, STR().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/base/value.h"

namespace vorn {

// Every power of ten a double holds exactly: 10^0 to 10^22.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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

// Writes roundedText(n, decimals) into `out` (room for 40 characters) and returns
// its length, quickly, for the plain cases that are nearly all of them: when
// n * 10^decimals is finite, below 10^15 in size and not so near a half that
// the rounding rule's reading of n decides it. Returns 0, having written
// nothing meaningful, when roundedText must decide.
size_t quickNumberText(double n, int decimals, char* out);
// Writes the number units / 10^decimals as plain text into `out` (room for
// 22 characters, or decimals + 3 if more): its digits, with a point before the
// last `decimals` of them and a minus in front when `negative` and units is not
// 0. Returns its length.
size_t unitsText(bool negative, uint64_t units, int decimals, char* out);

// STR(n): a number read from a field in its field's width and decimals; a
// computed number in 10 characters (plus a point and its decimals, if it has any).
std::string STR(const Value& n);
// STR(n, w) and STR(n, w, d): rounded to d decimals, right-aligned in w. A number
// that needs more than w characters comes back in full, wider than asked: never asterisks.
std::string STR(double n, int width, int decimals = 0);

}  // namespace vorn

#include "runtime/table/number_text.h"

#include <cmath>
#include <cstdint>

namespace vorn {

namespace {
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
}  // namespace

size_t quickNumberText(double n, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > 15) return 0;
  const double ax = std::fabs(n) * kPow10[decimals];
  if (!(ax < 1e15)) return 0;  // NaN and infinities too
  // The decimal text of n that the rounding reads (its shortest form, or its
  // first 15 significant digits) lies within 5e-14 of n's size from n; so does
  // ax from |n| * 10^decimals. Away from a half by more than that, every such
  // reading rounds to the same whole number of units of the last decimal.
  const uint64_t whole = static_cast<uint64_t>(ax);  // the floor: ax is not negative
  const double fraction = ax - static_cast<double>(whole);  // exact: both below 2^53
  if (std::fabs(fraction - 0.5) <= ax * 1e-13 + 1e-300) return 0;
  uint64_t units = whole + (fraction > 0.5 ? 1 : 0);

  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  bool zero = count == 1 && digits[0] == '0';
  const size_t d = static_cast<size_t>(decimals);
  while (count < d + 1) digits[count++] = '0';
  char* p = out;
  if (n < 0 && !zero) *p++ = '-';  // a result that rounds to zero has no sign
  for (size_t i = count; i-- > 0;) {
    *p++ = digits[i];
    if (i == d && d > 0) *p++ = '.';
  }
  return static_cast<size_t>(p - out);
}

}  // namespace vorn

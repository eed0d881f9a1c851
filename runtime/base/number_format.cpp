#include "runtime/base/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace vorn {

namespace {

// The digits of `fixed` (an optional '-', digits, an optional point and
// digits) rounded to d decimals, half away from zero, as text.
std::string roundFixedText(const char* p, const char* end, int decimals) {
  bool negative = *p == '-';
  if (negative) ++p;
  const char* point = static_cast<const char*>(std::memchr(p, '.', static_cast<size_t>(end - p)));
  const char* intEnd = point ? point : end;
  const char* frac = point ? point + 1 : end;
  size_t fracLen = static_cast<size_t>(end - frac);
  size_t d = static_cast<size_t>(decimals);

  // digits: one spare place for a carry, the integer digits, then exactly d decimals.
  char digits[800];
  size_t intLen = static_cast<size_t>(intEnd - p);
  if (intLen + d + 1 > sizeof digits) d = sizeof digits - intLen - 1;
  char* out = digits + 1;
  std::memcpy(out, p, intLen);
  size_t keep = fracLen < d ? fracLen : d;
  std::memcpy(out + intLen, frac, keep);
  std::memset(out + intLen + keep, '0', d - keep);
  size_t len = intLen + d;
  if (fracLen > d && frac[d] >= '5') {
    size_t i = len;
    for (;;) {
      if (i == 0) {
        *--out = '1';
        ++intLen;
        ++len;
        break;
      }
      --i;
      if (out[i] == '9') {
        out[i] = '0';
      } else {
        ++out[i];
        break;
      }
    }
  }
  bool zero = true;
  for (size_t i = 0; i < len; ++i)
    if (out[i] != '0') {
      zero = false;
      break;
    }
  std::string result;
  result.reserve(len + 3);
  if (negative && !zero) result.push_back('-');
  if (intLen == 0) {
    result.push_back('0');
  } else {
    result.append(out, intLen);
  }
  if (d > 0) {
    result.push_back('.');
    result.append(out + intLen, d);
  }
  return result;
}

// The whole number w (w >= 0) as text with its last d digits after a point.
std::string unitsString(bool negative, int64_t w, int decimals) {
  char text[40];
  return std::string(text, unitsText(negative, static_cast<uint64_t>(w), decimals, text));
}

// Whole numbers (counts, quantities, zero), the most common: their digits and d zeros.
std::optional<std::string> wholeText(double n, int decimals) {
  if (decimals > 64 || !(std::fabs(n) < 1e15) || n != std::trunc(n)) return std::nullopt;
  char whole[24];
  auto r = std::to_chars(whole, whole + sizeof whole, static_cast<int64_t>(n));  // -0.0 gives "0"
  std::string result;
  result.reserve(static_cast<size_t>(r.ptr - whole) + static_cast<size_t>(decimals) + 1);
  result.append(whole, r.ptr);
  if (decimals > 0) {
    result.push_back('.');
    result.append(static_cast<size_t>(decimals), '0');
  }
  return result;
}

// Amounts: n scaled to whole units of the last decimal. Unless the scaled value
// lies next to a half (where the decimal form could decide otherwise than the
// binary value), its nearest whole number is the answer. The margin is far
// wider than both the 15-digit form's distance from n and the error of the one
// multiplication; nullopt leaves the number to the decimal form.
std::optional<std::string> scaledText(double n, int decimals) {
  if (decimals > 15) return std::nullopt;
  const double scaled = std::fabs(n) * kPowersOfTen[decimals];
  if (!(scaled < 1e15)) return std::nullopt;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;  // exact below 2^52
  if (std::fabs(fraction - 0.5) <= scaled * 1e-13) return std::nullopt;
  return unitsString(n < 0, static_cast<int64_t>(whole) + (fraction > 0.5 ? 1 : 0), decimals);
}

// n's decimal form at 15 significant digits, rounded as text. 1.15 * 1.5 is
// 1.7249999999999999 in binary and 1.72500000000000 at 15 digits: 1.73 as money.
std::string fifteenDigitText(double n, int decimals) {
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(n), std::chars_format::scientific, 14);
  // "d.dddddddddddddde[+-]xx"
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<size_t>(r.ptr - sci)));
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
  char mantissa[15];
  mantissa[0] = sci[0];
  std::memcpy(mantissa + 1, sci + 2, 14);
  char fixed[420];
  char* out = fixed;
  if (n < 0) *out++ = '-';
  if (exponent >= 0) {
    // exponent + 1 integer digits, then the rest of the mantissa as decimals.
    const int intDigits = exponent + 1;
    for (int i = 0; i < intDigits; ++i) *out++ = i < 15 ? mantissa[i] : '0';
    if (intDigits < 15) {
      *out++ = '.';
      for (int i = intDigits; i < 15; ++i) *out++ = mantissa[i];
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
    for (int i = 0; i < 15; ++i) *out++ = mantissa[i];
  }
  return roundFixedText(fixed, out, decimals);
}

// n's shortest decimal form (every digit the binary value holds), rounded as text.
std::string shortestText(double n, int decimals) {
  char text[400];
  auto r = std::to_chars(text, text + sizeof text, n, std::chars_format::fixed);
  return roundFixedText(text, r.ptr, decimals);
}

}  // namespace

std::string roundedText(double n, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(n)) return std::isnan(n) ? "nan" : (n < 0 ? "-inf" : "inf");
  if (auto text = wholeText(n, decimals)) return std::move(*text);
  // From 1e15 up a double holds hardly more than its whole number: its own digits.
  if (std::fabs(n) >= 1e15) return shortestText(n, decimals);
  if (auto text = scaledText(n, decimals)) return std::move(*text);
  return fifteenDigitText(n, decimals);
}

std::string numberText(const Value& n, int decimals) {
  const double v = n.n();
  if (n.width() == 0 || n.decimals() > decimals || decimals < 0 || !std::isfinite(v)) return roundedText(v, decimals);
  // A stored value keeps its own digits, however many it has.
  if (auto text = wholeText(v, decimals)) return std::move(*text);
  if (auto text = scaledText(v, decimals)) return std::move(*text);
  return shortestText(v, decimals);
}

size_t quickNumberText(double n, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > 15) return 0;
  const double ax = std::fabs(n) * kPowersOfTen[decimals];
  if (!(ax < 1e15)) return 0;  // NaN and infinities too
  // The decimal text of n that the rounding reads (its shortest form, or its
  // first 15 significant digits) lies within 5e-14 of n's size from n; so does
  // ax from |n| * 10^decimals. Away from a half by more than that, every such
  // reading rounds to the same whole number of units of the last decimal.
  const uint64_t whole = static_cast<uint64_t>(ax);  // the floor: ax is not negative
  const double fraction = ax - static_cast<double>(whole);  // exact: both below 2^53
  if (std::fabs(fraction - 0.5) <= ax * 1e-13 + 1e-300) return 0;
  return unitsText(n < 0, whole + (fraction > 0.5 ? 1 : 0), decimals, out);
}

size_t unitsText(bool negative, uint64_t units, int decimals, char* out) {
  const size_t d = decimals > 0 ? static_cast<size_t>(decimals) : 0;
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  const bool zero = count == 1 && digits[0] == '0';
  char* p = out;
  if (negative && !zero) *p++ = '-';  // a result that rounds to zero has no sign
  // The leading zeros up to one before the point.
  for (size_t i = d + 1; i > count; --i) {
    *p++ = '0';
    if (i - 1 == d && d > 0) *p++ = '.';
  }
  for (size_t i = count; i-- > 0;) {
    *p++ = digits[i];
    if (i == d && d > 0) *p++ = '.';
  }
  return static_cast<size_t>(p - out);
}

double roundTo(double n, int decimals) {
  if (!std::isfinite(n)) return n;
  std::string text = roundedText(n, decimals);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

namespace {
std::string padLeft(std::string text, int width) {
  if (width > 0 && text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

// Decimals a computed number shows: those of its shortest form, at most 9
// (beyond that the digits are the binary value's noise, not the number's).
int computedDecimals(double n) {
  std::string t = roundedText(n, 9);
  size_t point = t.find('.');
  size_t last = t.find_last_not_of('0');
  if (point == std::string::npos || last == point) return 0;
  return static_cast<int>(last - point);
}
}  // namespace

std::string STR(const Value& n) {
  double v = n.n();
  if (n.width() > 0) return padLeft(numberText(n, n.decimals()), n.width());
  int d = computedDecimals(v);
  return STR(v, d > 0 ? 10 + 1 + d : 10, d);
}

std::string STR(double n, int width, int decimals) { return padLeft(roundedText(n, decimals), width); }

}  // namespace vorn

/*
 * Builds, checks and formats the runtime's values: dates kept as day numbers, values tagged with
 * one type, and numbers turned into decimal text. Dates are converted to a day number on the way
 * in and back to year, month and day whenever a part is asked for. The typed accessors check the
 * tag first and share one error path, which describes the offending value. roundedText is the
 * centre of the number code: roundTo, both STR forms and the count of decimals for computed
 * numbers go through it, so they all round alike.
 */
#include "runtime/value.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/error.h"

namespace vorn {

// ---------------------------------------------------------------- Date

namespace {

// Julian day number of a Gregorian calendar date (Fliegel and Van Flandern).
int32_t julianOf(int y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end: a is 1 for January and
  // February, which then belong to the year before. For 5 March 2024, a = 0, yy = 6824 and mm = 0,
  // giving 2460375.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct Ymd {
  int year, month, day;
};

// The inverse of julianOf: b counts centuries, d the years within one, e the days since 1 March.
// For 2460375, b = 68, d = 24, e = 4 and m = 0, which is 5 March 2024. An m of 10 or 11 is January
// or February, so m / 10 moves the year on by one.
Ymd ymdOf(int32_t jd) {
  int a = jd + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int d = (4 * c + 3) / 1461;
  int e = c - 1461 * d / 4;
  int m = (5 * e + 2) / 153;
  Ymd r;
  r.day = e - (153 * m + 2) / 5 + 1;
  r.month = m + 3 - 12 * (m / 10);
  r.year = 100 * b + d - 4800 + m / 10;
  return r;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

Date Date::fromYmd(int year, int month, int day) {
  // The month is tested before daysInMonth is called, because that indexes its table with month -
  // 1.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return Date{};
  return fromJulian(julianOf(year, month, day));
}

Date Date::fromJulian(int32_t julianDay) {
  Date d;
  d.julian_ = julianDay > 0 ? julianDay : 0;
  return d;
}

std::optional<Date> Date::fromDtos(std::string_view text) {
  // Tested before the length, so blanks of any number, and empty text too, are the empty date.
  if (text.find_first_not_of(' ') == std::string_view::npos) return Date{};
  if (text.size() != 8) return std::nullopt;
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < widths[i]; ++k, ++pos) {
      char ch = text[pos];
      if (ch < '0' || ch > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (ch - '0');
    }
  }
  Date d = fromYmd(parts[0], parts[1], parts[2]);
  // Eight digits that name no real day, such as "20240230", come back from fromYmd as the empty
  // date; they are refused here so that they don't pass for a blank field.
  if (d.empty()) return std::nullopt;
  return d;
}

int Date::year() const { return empty() ? 0 : ymdOf(julian_).year; }
int Date::month() const { return empty() ? 0 : ymdOf(julian_).month; }
int Date::day() const { return empty() ? 0 : ymdOf(julian_).day; }

std::string Date::dtos() const {
  if (empty()) return std::string(8, ' ');
  Ymd r = ymdOf(julian_);
  char buf[16];
  // Fills the digits from the right, so short numbers get leading zeros: month 3 becomes "03".
  auto put = [&](int v, int width, char* at) {
    for (int i = width - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  put(r.year, 4, buf);
  put(r.month, 2, buf + 4);
  put(r.day, 2, buf + 6);
  return std::string(buf, 8);
}

// ---------------------------------------------------------------- Value

Value Value::fieldNumber(double number, int width, int decimals) {
  // A width above 0 is what later makes STR use the field's form instead of working out the
  // decimals.
  Value v(number);
  v.width_ = static_cast<int16_t>(width);
  v.decimals_ = static_cast<int16_t>(decimals);
  return v;
}

const char* Value::typeLetter() const {
  switch (type_) {
    case Type::Character: return "C";
    case Type::Number: return "N";
    case Type::Logical: return "L";
    case Type::Date: return "D";
    case Type::Nil: break;
  }
  return "U";
}

namespace {
[[noreturn]] void wrongType(const Value& v, const char* wanted) {
  RuntimeError e(ErrorKind::WrongType, std::string("value of type ") + v.typeLetter() + " where type " + wanted +
                                           " is needed");
  e.value = v.describe();
  throw e;
}
}  // namespace

const std::string& Value::c() const {
  if (type_ != Type::Character) wrongType(*this, "C");
  return text_;
}

double Value::n() const {
  if (type_ != Type::Number) wrongType(*this, "N");
  return number_;
}

bool Value::l() const {
  if (type_ != Type::Logical) wrongType(*this, "L");
  return flag_;
}

Date Value::d() const {
  if (type_ != Type::Date) wrongType(*this, "D");
  return date_;
}

// Only the member the shared type uses is compared, so a field number equals a computed one of the
// same value, whatever their widths. A NaN is not equal even to itself.
bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Value::Type::Nil: return true;
    case Value::Type::Character: return a.text_ == b.text_;
    case Value::Type::Number: return a.number_ == b.number_;
    case Value::Type::Logical: return a.flag_ == b.flag_;
    case Value::Type::Date: return a.date_ == b.date_;
  }
  return false;
}

namespace {
std::string shortest(double n) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string Value::describe() const {
  switch (type_) {
    case Type::Nil: return "NIL";
    case Type::Character: return "\"" + text_ + "\"";
    case Type::Number: return shortest(number_);
    case Type::Logical: return flag_ ? ".T." : ".F.";
    case Type::Date: return date_.empty() ? std::string("empty date") : date_.dtos();
  }
  return {};
}

// ---------------------------------------------------------------- numbers as text

std::string roundedText(double n, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(n)) return std::isnan(n) ? "nan" : (n < 0 ? "-inf" : "inf");
  // Whole numbers (counts, quantities, zero), the most common: their digits and d zeros.
  if (decimals <= 64 && std::fabs(n) < 1e15 && n == std::trunc(n)) {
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
  // Shortest decimal form in fixed notation: the digits a person would write.
  // Then the digits are rounded as text, so 2.675 is 2.675 and not 2.67499999...
  char text[400];
  auto r = std::to_chars(text, text + sizeof text, n, std::chars_format::fixed);
  const char* p = text;
  const char* end = r.ptr;
  // The sign is set aside and the magnitude rounded, which makes halves go away from zero: -0.125
  // at 2 decimals becomes "-0.13".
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
  // Keeps the digits and the carry place within the buffer; a very large `decimals` yields fewer
  // places than asked.
  if (intLen + d + 1 > sizeof digits) d = sizeof digits - intLen - 1;
  char* out = digits + 1;
  std::memcpy(out, p, intLen);
  size_t keep = fracLen < d ? fracLen : d;
  std::memcpy(out + intLen, frac, keep);
  std::memset(out + intLen + keep, '0', d - keep);
  size_t len = intLen + d;
  // The first dropped digit alone decides. For 2.675 at 2 decimals the kept digits are 267 and the
  // next is 5, so they become 268, written "2.68".
  if (fracLen > d && frac[d] >= '5') {
    size_t i = len;
    for (;;) {
      // Every digit was a 9, so the carry takes the spare place in front: 9.996 at 2 decimals goes
      // from 999 to 1000, and with intLen now 2 reads "10.00".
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
  // Looked at after rounding, since only then is it known whether the sign stays: -0.004 at 2
  // decimals is "0.00".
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

double roundTo(double n, int decimals) {
  // Infinities and NaN return unchanged, as their text is not a decimal number to read back.
  if (!std::isfinite(n)) return n;
  std::string text = roundedText(n, decimals);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

namespace {
std::string padLeft(std::string text, int width) {
  // The width is tested for being positive before the cast, which would turn a negative one into a
  // huge size.
  if (width > 0 && text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

// Decimals a computed number shows: those of its shortest form, at most 9
// (beyond that the digits are the binary value's noise, not the number's).
int computedDecimals(double n) {
  std::string t = roundedText(n, 9);
  size_t point = t.find('.');
  size_t last = t.find_last_not_of('0');
  // 2.5 is "2.500000000" here, its last nonzero digit one place after the point, so 1. For 100 the
  // search stops at the point itself, so 0; "inf" and "nan" have no point.
  if (point == std::string::npos || last == point) return 0;
  return static_cast<int>(last - point);
}
}  // namespace

std::string STR(const Value& n) {
  double v = n.n();
  if (n.width() > 0) return STR(v, n.width(), n.decimals());
  int d = computedDecimals(v);
  // 2.5 is set in 10 + 1 + 1 = 12 characters, a whole number in 10.
  return STR(v, d > 0 ? 10 + 1 + d : 10, d);
}

std::string STR(double n, int width, int decimals) { return padLeft(roundedText(n, decimals), width); }

// ---------------------------------------------------------------- text

std::string TRIM(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string LTRIM(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string ALLTRIM(std::string_view text) { return LTRIM(TRIM(text)); }

// Only ASCII a to z change; all other bytes, accented letters included, stay as they are whatever
// the locale.
std::string UPPER(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

// Only the low 8 bits count, so 321 gives "A" like 65; code 0 gives a string of one zero byte, not
// an empty one.
std::string CHR(int code) { return std::string(1, static_cast<char>(static_cast<unsigned char>(code & 0xFF))); }

}  // namespace vorn

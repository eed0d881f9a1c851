/*
 * Converts between calendar dates, eight-digit text and a Julian day number, the one value a date
 * holds. Zero stands for the empty date, which reads as year, month and day 0 and as eight blanks.
 * Calendar input is checked before it is converted, and the parts are worked out again from the
 * day number at each request.
 */
#include "runtime/base/date.h"

#include <cstdio>

namespace vorn {

namespace {

// Julian day number of a Gregorian calendar date (Fliegel and Van Flandern).
int32_t julianOf(int y, int m, int d) {
  // January and February count as months 10 and 11 of the year before, so a leap day falls at the
  // end of its year. For 2000-01-01, a is 1, yy 6799 and mm 10, giving 2451545.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

struct Ymd {
  int year, month, day;
};

Ymd ymdOf(int32_t jd) {
  int a = jd + 32044;
  int b = (4 * a + 3) / 146097;
  int c = a - 146097 * b / 4;
  int d = (4 * c + 3) / 1461;
  int e = c - 1461 * d / 4;
  int m = (5 * e + 2) / 153;
  Ymd r;
  r.day = e - (153 * m + 2) / 5 + 1;
  // Month 0 is March here; m = 10 gives 10 + 3 - 12 = 1, January, and the next line moves it into
  // the following year.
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
  // The month is tested before daysInMonth uses it as an array index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return Date{};
  return fromJulian(julianOf(year, month, day));
}

Date Date::fromJulian(int32_t julianDay) {
  Date d;
  d.julian_ = julianDay > 0 ? julianDay : 0;
  return d;
}

std::optional<Date> Date::fromDtos(std::string_view text) {
  // Blank text of whatever length, none included, is a valid empty date; nullopt is kept for
  // malformed text.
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
  // Eight digits that name no real day, such as 20250230, come back empty from fromYmd and are
  // refused here.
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

std::string dateAndTime(Date date, std::string_view time) {
  char text[40] = "unknown date";  // room for any int the format could be given
  if (!date.empty()) std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
  return time.empty() ? std::string(text) : std::string(text) + " " + std::string(time);
}

}  // namespace vorn

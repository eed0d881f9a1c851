// Calendar dates of the runtime, as D fields hold them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// A calendar date, or the empty date. Stored as a Julian day number; 0 is empty.
class Date {
 public:
  constexpr Date() = default;
  // An invalid calendar date gives the empty date.
  static Date fromYmd(int year, int month, int day);
  static Date fromJulian(int32_t julianDay);
  // "YYYYMMDD" as stored in a D field; blanks give the empty date, nothing else valid gives nullopt.
  static std::optional<Date> fromDtos(std::string_view text);

  bool empty() const { return julian_ == 0; }
  int32_t julian() const { return julian_; }
  int year() const;
  int month() const;
  int day() const;
  // "YYYYMMDD", or 8 blanks for the empty date.
  std::string dtos() const;

  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  int32_t julian_ = 0;
};

// A moment as the error log and the report file write it: "YYYY-MM-DD hh:mm:ss"
// from a date and a time of day ("hh:mm:ss"); "unknown date" for the empty
// date, and the date alone when the time is empty.
std::string dateAndTime(Date date, std::string_view time);

}  // namespace vorn

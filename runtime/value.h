// Values of the runtime: character, number, logical, date and NIL.
//
// A number read from a table field remembers the field's width and decimals, so
// that STR(n) without a width gives the field's own text form (the side tables'
// index keys are that form of the customer number). A computed number has width 0.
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

class Value {
 public:
  enum class Type : uint8_t { Nil, Character, Number, Logical, Date };

  Value() = default;
  Value(std::string text) : type_(Type::Character), text_(std::move(text)) {}
  Value(std::string_view text) : type_(Type::Character), text_(text) {}
  Value(const char* text) : type_(Type::Character), text_(text) {}
  Value(bool flag) : type_(Type::Logical), flag_(flag) {}
  Value(double number) : type_(Type::Number), number_(number) {}
  Value(int number) : type_(Type::Number), number_(number) {}
  Value(Date date) : type_(Type::Date), date_(date) {}

  // A number as read from an N field of the given width and decimals.
  static Value fieldNumber(double number, int width, int decimals);

  Type type() const { return type_; }
  bool isNil() const { return type_ == Type::Nil; }
  bool isCharacter() const { return type_ == Type::Character; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isLogical() const { return type_ == Type::Logical; }
  bool isDate() const { return type_ == Type::Date; }
  // "C", "N", "L", "D" or "U" (NIL), as TYPE() reports them.
  const char* typeLetter() const;

  // Accessors; asking a value for another type than its own is a programming
  // error and throws RuntimeError (kind WrongType).
  const std::string& c() const;
  double n() const;
  bool l() const;
  Date d() const;

  // For numbers: the field width and decimals they were read with; 0 and 0 for a computed number.
  int width() const { return width_; }
  int decimals() const { return decimals_; }

  // Equality by type and value (numbers by value only, characters exactly).
  friend bool operator==(const Value& a, const Value& b);

  // Short text for messages and logs: the character value quoted, a number in its shortest form.
  std::string describe() const;

 private:
  Type type_ = Type::Nil;
  bool flag_ = false;
  int16_t width_ = 0;
  int16_t decimals_ = 0;
  double number_ = 0;
  Date date_{};
  std::string text_;
};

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

std::string TRIM(std::string_view text);   // trailing blanks removed (RTRIM)
std::string LTRIM(std::string_view text);
std::string ALLTRIM(std::string_view text);
std::string UPPER(std::string_view text);
std::string CHR(int code);

}  // namespace vorn

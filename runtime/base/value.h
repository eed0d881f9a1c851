// Values of the runtime: character, number, logical, date and NIL.
//
// A number read from a table field remembers the field's width and decimals, so
// that STR(n) without a width gives the field's own text form (the side tables'
// index keys are that form of the customer number). A computed number has width 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/base/date.h"

namespace vorn {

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

}  // namespace vorn

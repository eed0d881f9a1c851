/*
 * Reads and compares values by their type tag, which decides which one of the separate members
 * counts. Nothing is converted between types: an accessor called for another type throws, with the
 * value described in the error.
 */
#include "runtime/base/value.h"

#include <charconv>

#include "runtime/base/error.h"

namespace vorn {

// A width above 0 is what later makes STR(n) use the field's form instead of the computed one.
Value Value::fieldNumber(double number, int width, int decimals) {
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
// Relies on typeLetter and describe reading the members directly; an accessor used there could
// lead back here.
[[noreturn]] void wrongType(const Value& v, const char* wanted) {
  throw RuntimeError(ErrorKind::WrongType,
                     std::string("value of type ") + v.typeLetter() + " where type " + wanted + " is needed")
      .withValue(v.describe());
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

// Width and decimals take no part: 5 read from a field equals a computed 5.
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
  // Room enough: the shortest form of a double needs at most 24 characters.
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
    // dtos would give eight blanks here, which nobody could see in a message.
    case Type::Date: return date_.empty() ? std::string("empty date") : date_.dtos();
  }
  return {};
}

}  // namespace vorn

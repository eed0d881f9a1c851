/*
 * Reads and writes single fields inside a raw record, using each descriptor's offset, length and
 * type. decodeField turns bytes into a Value, leaving numbers to decodeNumber, while checkFits and
 * encodeField take the way back. encodeField does not test the value's type for character, logical
 * and date fields, so checkFits has to come first; encodeChecked does both in that order. The
 * record passed in must reach to the field's end, which nothing here can check.
 */
#include "runtime/table/format/field.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/base/number_format.h"

namespace vorn {

// Takes an index counted from 0 and reports it counted from 1.
RuntimeError noFieldNumbered(int index, std::string file) {
  return RuntimeError(ErrorKind::NoField, "field number " + std::to_string(index + 1) + " is not in the table")
      .inFile(std::move(file));
}

RuntimeError fieldOfOtherType(const FieldDesc& field, char expected, std::string file) {
  return RuntimeError(ErrorKind::WrongType,
                      "the field " + field.name + " is of type " + std::string(1, field.type) + ", not " +
                          std::string(1, expected))
      .inFile(std::move(file))
      .inField(field.name);
}

namespace {

// The number in [b, e) when it is plain decimal text ("-12", "1090.13", ".5") of at
// most 15 digits: the digits as a whole number over a power of ten, both exact in a
// double, so the one division rounds as from_chars does. nullopt for anything else.
std::optional<double> plainDecimal(const char* b, const char* e) {
  bool negative = b < e && *b == '-';
  if (negative) ++b;
  int64_t digits = 0;
  int count = 0;
  int decimals = -1;  // digits after the point; -1 before it
  for (; b < e; ++b) {
    char ch = *b;
    if (ch >= '0' && ch <= '9') {
      // Leading zeros count too, so the limit is on characters read, not on significant digits. It
      // also keeps the sum far from overflowing.
      if (++count > 15) return std::nullopt;
      digits = digits * 10 + (ch - '0');
      if (decimals >= 0) ++decimals;
    } else if (ch == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return std::nullopt;
    }
  }
  // A lone "-" or "." gets here without a digit and is no number.
  if (count == 0) return std::nullopt;
  // For "1090.13" digits is 109013 and decimals is 2, giving 109013 / 100.
  double n = static_cast<double>(digits);
  if (decimals > 0) n /= kPowersOfTen[decimals];
  return negative ? -n : n;
}

bool isPad(char ch) { return ch == ' ' || ch == '\0'; }

std::string typeName(char type) {
  switch (type) {
    case 'C': return "character";
    case 'N': return "numeric";
    case 'L': return "logical";
    case 'D': return "date";
    case 'M': return "memo";
  }
  return std::string("type ") + type;
}

}  // namespace

// The first match wins where names repeat; -1 means there is none.
int findField(const std::vector<FieldDesc>& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (equalsIgnoreCase(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

double decodeNumber(const FieldDesc& field, const uint8_t* record) {
  const char* p = reinterpret_cast<const char*>(record + field.offset);
  const size_t len = field.length;
  {
    // The common form in one pass: leading blanks, an optional minus, at most 15
    // digits with at most one point among them, up to the field's end. The same
    // double as plainDecimal gives; anything else takes the general way below.
    const char* q = p;
    const char* end = p + len;
    while (q < end && *q == ' ') ++q;
    const bool negative = q < end && *q == '-';
    if (negative) ++q;
    const char* first = q;
    // Unsigned because the loops do not stop at 15 digits: a long run may wrap, which is defined
    // for unsigned, and the count test below then discards the result.
    uint64_t digits = 0;
    while (q < end && static_cast<unsigned char>(*q - '0') < 10) digits = digits * 10 + static_cast<unsigned>(*q++ - '0');
    size_t count = static_cast<size_t>(q - first);
    size_t decimals = 0;
    if (q < end && *q == '.') {
      const char* fraction = ++q;
      while (q < end && static_cast<unsigned char>(*q - '0') < 10) digits = digits * 10 + static_cast<unsigned>(*q++ - '0');
      decimals = static_cast<size_t>(q - fraction);
      count += decimals;
    }
    // Text that stops short of the field's end, such as "12" followed by blanks, is left to the
    // general way, as is a field with no digit at all.
    if (q == end && count > 0 && count <= 15) {
          double n = static_cast<double>(digits);
      if (decimals > 0) n /= kPowersOfTen[decimals];
      return negative ? -n : n;
    }
  }
  // NUL bytes are trimmed like blanks, at both ends. A field with nothing else in it reads as 0,
  // not as an error.
  size_t b = 0, e = len;
  while (b < e && isPad(p[b])) ++b;
  while (e > b && isPad(p[e - 1])) --e;
  if (b == e) return 0;
  // Skipped here because neither plainDecimal nor from_chars takes a leading plus.
  if (p[b] == '+') ++b;
  if (auto quick = plainDecimal(p + b, p + e)) return *quick;
  // Digits, a point and a leading minus only: from_chars would also take an
  // exponent, "inf" or "nan", which no writer of these tables stores.
  const bool plain = std::all_of(p + b, p + e, [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.' || ch == '-'; });
  double n = 0;
  // Reached by valid numbers of more than 15 digits as well as by bad text. from_chars stops at
  // the first character it cannot use, so "1.2.3" is caught below by r.ptr falling short of the
  // end.
  auto r = std::from_chars(p + b, p + e, n, std::chars_format::fixed);
  if (!plain || r.ec != std::errc() || r.ptr != p + e || b == e) {
    std::string text(p, len);
    throw RuntimeError(ErrorKind::Corrupt, "numeric field holds \"" + text + "\", not a number").inField(field.name);
  }
  return n;
}

Value decodeField(const FieldDesc& field, const uint8_t* record) {
  const char* p = reinterpret_cast<const char*>(record + field.offset);
  size_t len = field.length;
  switch (field.type) {
    case 'N': return Value::fieldNumber(decodeNumber(field, record), static_cast<int>(len), field.decimals);
    case 'L': {
      // A logical field of length 0 has no byte to read and counts as blank, hence false. So does
      // any letter other than T and Y in either case.
      char ch = len > 0 ? p[0] : ' ';
      return Value(ch == 'T' || ch == 't' || ch == 'Y' || ch == 'y');
    }
    case 'D': {
      std::string_view text(p, len);
      if (auto d = Date::fromDtos(text)) return Value(*d);
      // Only text that is no valid date gets this far. It passes as empty if made up of blanks,
      // NULs and zeros alone; one other character makes it Corrupt.
      bool blank = true;
      for (char ch : text)
        if (!isPad(ch) && ch != '0') blank = false;
      if (blank) return Value(Date{});  // NUL bytes or zeros: some writers' empty date
      throw RuntimeError(ErrorKind::Corrupt, "date field holds \"" + std::string(text) + "\", not a date")
          .inField(field.name);
    }
    // Character, memo and unknown types give the field's bytes as they stand, trailing blanks
    // included.
    default:
      return Value(std::string_view(p, len));
  }
}

namespace {

[[noreturn]] void noFit(const FieldDesc& field, const Value& value, const std::string& text) {
  throw RuntimeError(ErrorKind::NoFit,
                     "the number " + text + " needs " + std::to_string(text.size()) + " characters; the field " +
                         field.name + " holds " + std::to_string(field.length) +
                         (field.decimals ? " with " + std::to_string(field.decimals) + " decimals" : ""))
      .inField(field.name)
      .withValue(value.describe());
}

// The text a number is stored as: numberText's (a computed number rounded, a
// stored one with its own digits), made quickly where it can be.
class NumberText {
 public:
  NumberText(const Value& n, int decimals) {
    size_t len = quickNumberText(n.n(), decimals, quick_);
    // A length of 0 from quickNumberText means it made no text, so numberText does the work and
    // slow_ keeps the characters that view_ points to.
    view_ = len > 0 ? std::string_view(quick_, len) : std::string_view(slow_ = numberText(n, decimals));
  }
  // view_ points into this object's own buffer or string; a copy's view would still point into the
  // source.
  NumberText(const NumberText&) = delete;
  NumberText& operator=(const NumberText&) = delete;
  std::string_view view() const { return view_; }
  size_t size() const { return view_.size(); }

 private:
  char quick_[40];
  std::string slow_;
  std::string_view view_;
};

// Right-aligns the text: "12.50" in a field of 8 becomes three blanks and five characters. The
// text must not be longer than the field, or the subtraction wraps and memset runs far past the
// record; the callers test this first.
void putNumberText(const FieldDesc& field, std::string_view text, uint8_t* record) {
  char* p = reinterpret_cast<char*>(record + field.offset);
  size_t len = field.length;
  std::memset(p, ' ', len - text.size());
  std::memcpy(p + (len - text.size()), text.data(), text.size());
}

}  // namespace

void encodeChecked(const FieldDesc& field, const Value& value, uint8_t* record) {
  // Numbers are formatted once here, where checkFits followed by encodeField would do it twice.
  // The size is tested before any byte is written, so a refused number leaves the record as it
  // was.
  if (field.type == 'N' && value.isNumber()) {
    const NumberText text(value, field.decimals);
    if (text.size() > field.length) noFit(field, value, std::string(text.view()));
    putNumberText(field, text.view(), record);
    return;
  }
  checkFits(field, value);
  encodeField(field, value, record);
}

void checkFits(const FieldDesc& field, const Value& value) {
  auto wrongType = [&]() {
    throw RuntimeError(ErrorKind::WrongType, std::string("a value of type ") + value.typeLetter() +
                                                 " cannot be stored in the " + typeName(field.type) + " field " +
                                                 field.name)
        .inField(field.name)
        .withValue(value.describe());
  };
  switch (field.type) {
    // Only the type is tested: text longer than the field passes here and encodeField cuts it.
    // checkHoldsWhole is the check that refuses such text.
    case 'C':
      if (!value.isCharacter()) wrongType();
      return;
    case 'N': {
      if (!value.isNumber()) wrongType();
      const NumberText text(value, field.decimals);
      if (text.size() > field.length) noFit(field, value, std::string(text.view()));
      return;
    }
    case 'L':
      if (!value.isLogical()) wrongType();
      return;
    case 'D':
      if (!value.isDate()) wrongType();
      return;
    // Memo fields and unknown types take no value at all, whatever its type.
    default:
      wrongType();
  }
}

void encodeField(const FieldDesc& field, const Value& value, uint8_t* record) {
  char* p = reinterpret_cast<char*>(record + field.offset);
  size_t len = field.length;
  switch (field.type) {
    case 'C': {
      const std::string& text = value.c();
      // In a field of 4, "ABCDEF" is stored as "ABCD" and "AB" as "AB" with two blanks. The blanks
      // also overwrite what a longer earlier value left behind.
      size_t n = text.size() < len ? text.size() : len;
      std::memcpy(p, text.data(), n);
      std::memset(p + n, ' ', len - n);
      return;
    }
    case 'N': {
      const NumberText text(value, field.decimals);
      // Tested again because encodeField can be called without checkFits, and putNumberText needs
      // text that fits.
      if (text.size() > len) noFit(field, value, std::string(text.view()));
      putNumberText(field, text.view(), record);
      return;
    }
    case 'L':
      if (len > 0) {
        p[0] = value.l() ? 'T' : 'F';
        // The value takes the first byte only; the rest of a wider field is blanked.
        if (len > 1) std::memset(p + 1, ' ', len - 1);
      }
      return;
    case 'D': {
      std::string text = value.d().dtos();
      size_t n = text.size() < len ? text.size() : len;
      std::memcpy(p, text.data(), n);
      if (len > n) std::memset(p + n, ' ', len - n);
      return;
    }
    default:
      // No other type can be written: checkFits throws WrongType for each type not handled above,
      // so the call does not return.
      checkFits(field, value);
  }
}

}  // namespace vorn

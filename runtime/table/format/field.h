// A DBF field: its descriptor and the codec between its bytes and a Value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/value.h"

namespace vorn {

struct FieldDesc {
  std::string name;     // as stored, without the NUL padding
  char type = 'C';      // 'C', 'N', 'L', 'D', 'M' or any other letter (passed through)
  uint32_t length = 0;  // for C: byte16 + 256 * byte17
  uint8_t decimals = 0; // 0 for C fields
  uint32_t offset = 0;  // within the record; 1 for the first field (after the deletion flag)
};

// Finds a field by name, ignoring ASCII case. -1 when absent.
int findField(const std::vector<FieldDesc>& fields, std::string_view name);

// The errors of a field a caller asks for, ready to throw: a field number the
// table has none at (NoField, "field number 3 is not in the table"; index counts
// from 0, the text from 1), and a field of another type than the one expected
// (WrongType, "the field QTY is of type C, not N"). Both name the file; the second
// the field too.
RuntimeError noFieldNumbered(int index, std::string file);
RuntimeError fieldOfOtherType(const FieldDesc& field, char expected, std::string file);

// Reads the field's bytes of a record (record points at the deletion flag).
// C: the text as stored (trailing blanks kept); N: its number, width and decimals
// remembered (blank is 0; text that is not a number is Corrupt); L: T/t/Y/y true,
// anything else false; D: the date (blank is the empty date). M and other types
// are given as character text.
Value decodeField(const FieldDesc& field, const uint8_t* record);
// The number of an N field, as decodeField reads it.
double decodeNumber(const FieldDesc& field, const uint8_t* record);

// Checks that `value` can be stored in the field; throws RuntimeError
// (NoFit or WrongType, with field and value filled, file left empty) when not.
// C: a longer text is cut to the length and fits. N: rounded to the decimals, the
// text must fit the length, sign included. L: logical. D: date.
void checkFits(const FieldDesc& field, const Value& value);

// Writes the value into the field's bytes of a record after checkFits.
void encodeField(const FieldDesc& field, const Value& value, uint8_t* record);

// checkFits and encodeField in one: throws as checkFits does, leaving the record
// unchanged, or writes the value.
void encodeChecked(const FieldDesc& field, const Value& value, uint8_t* record);

}  // namespace vorn

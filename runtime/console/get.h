// Form input: one GET per field and READMODAL over a list of them.
//
// A field edits the value of its variable through the get/set block, in the
// form its picture gives:
//   "Y"      a logical, shown and typed as Y or N, either case (T and F only
//            without a "Y" picture);
//   "!"      any character, letters upper-cased;
//   "#"      a digit, a blank or a sign;  "9" a digit;  "." the decimal point.
// A character variable is edited over its own length: picture positions past the
// value's length are ignored and positions past the picture's length take any
// character. So "!#" over a one-character value edits one upper-cased character.
// A number is edited like a calculator entry: the first digit (or point, or
// sign) typed replaces the old value, "." moves to the decimals, Backspace takes
// back the last digit, Delete clears the entry; it is shown right-aligned in the
// picture's width ("999.999" shows 1 as "  1.000").
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/value.h"

namespace vorn {

class Console;

struct GetState {
  int row = 0;
  int col = 0;
  std::function<Value()> get;
  std::function<void(const Value&)> set;
  std::string name;
  std::string picture;
  std::function<bool()> valid;  // empty: always valid
  std::function<bool()> when;   // empty: always editable
};

// The field's value as shown: in its picture form and the picture's width.
std::string getDisplayText(const GetState& get, const Value& value);
// Draws the field with the variable's current value.
void displayGet(Console& console, const GetState& get);

// The editing of one field's text. Built from the value when the cursor enters
// the field; value() is what leaving the field stores.
class FieldEditor {
 public:
  enum class Result { Ignored, Changed, Filled };  // Filled: the last position was typed

  virtual ~FieldEditor() = default;
  static std::unique_ptr<FieldEditor> make(const GetState& get, const Value& value);

  virtual Result key(int key) = 0;
  virtual std::string text() const = 0;  // as drawn now, the field's width
  virtual int cursor() const = 0;        // column within the field
  virtual Value value() const = 0;
};

// READMODAL: see the rules in the read's loop (get.cpp). LASTKEY() afterwards is
// the key that ended the read.
void readModal(Console& console, const std::vector<std::shared_ptr<GetState>>& gets);

}  // namespace vorn

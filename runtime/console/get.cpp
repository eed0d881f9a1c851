/*
 * Draws a list of form fields and lets the user edit them one at a time, each through an editor
 * chosen by the type of its value. readModal() builds the editor from the variable, feeds it the
 * keys that moveFor() does not claim, and redraws its text after each one. Typing changes the
 * editor alone; on leaving the field its value is stored, then validated, and then the when blocks
 * decide which field comes next. When the cursor has to stay, a new editor is made from the
 * variable, so no typing state outlives a store.
 */
#include "runtime/console/get.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/base/keys.h"
#include "runtime/base/number_format.h"
#include "runtime/console/console.h"

namespace vorn {

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isText(int key) { return (key >= 32 && key < 127) || (key >= 128 && key <= 255); }

// A picture split into its function part ("@!") and its template.
struct Picture {
  bool upperAll = false;
  std::string mask;

  // A leading "@" starts the function part, which ends at the first blank: "@! XX" gives upperAll
  // and the template "XX", "@!" gives upperAll and an empty template, and "!#" is a template
  // alone.
  explicit Picture(std::string_view picture) {
    if (!picture.empty() && picture.front() == '@') {
      const size_t blank = picture.find(' ');
      const std::string_view functions = picture.substr(1, blank == std::string_view::npos ? picture.npos : blank - 1);
      upperAll = functions.find('!') != std::string_view::npos;
      picture = blank == std::string_view::npos ? std::string_view() : picture.substr(blank + 1);
    }
    mask = std::string(picture);
  }

  // The template character of position i of a character value: past the
  // template, any character.
  char at(size_t i) const { return i < mask.size() ? mask[i] : 'X'; }
  static bool editable(char m) { return std::string_view("!#9XANLY").find(m) != std::string_view::npos; }

  // The character typed into a position of template m, or 0 when it is refused.
  char accept(char m, int key) const {
    if (!isText(key)) return 0;
    char c = static_cast<char>(key);
    if (upperAll) c = asciiUpper(c);
    switch (m) {
      case '!': return asciiUpper(c);
      case '9': return isDigit(c) ? c : 0;
      case '#': return (isDigit(c) || c == ' ' || c == '+' || c == '-') ? c : 0;
      // The cast matters for characters from 128 up: as a negative char they would be outside the
      // range isalpha() accepts.
      case 'A': return std::isalpha(static_cast<unsigned char>(c)) ? c : 0;
      case 'N': return std::isalnum(static_cast<unsigned char>(c)) ? c : 0;
      case 'L': {
        const char u = asciiUpper(c);
        return (u == 'Y' || u == 'N' || u == 'T' || u == 'F') ? u : 0;
      }
      case 'Y': {
        const char u = asciiUpper(c);
        return (u == 'Y' || u == 'N') ? u : 0;
      }
      default: return c;  // 'X'
    }
  }

  // The value's text as shown: '!' positions upper-cased, literals of the template shown.
  std::string show(const std::string& value) const {
    std::string out = value;
    for (size_t i = 0; i < out.size(); ++i) {
      const char m = at(i);
      if (m == '!' || upperAll) out[i] = asciiUpper(out[i]);
    }
    return out;
  }
};

// Width and decimals of a numeric picture; a number without one shows in its own STR() form.
struct NumberShape {
  int width = 10;
  int decimals = 0;
  bool sign = true;  // a "9" template takes digits only; "#" (or no template) also takes a sign
};

// "999.99" gives width 6 and 2 decimals, the point counted in the width, and no sign, as it has no
// "#". Without a template the number's own width is used when it has one, else 10 and no decimals.
NumberShape numberShape(const Picture& picture, const Value& value) {
  NumberShape shape;
  if (!picture.mask.empty()) {
    shape.width = static_cast<int>(picture.mask.size());
    const size_t point = picture.mask.find('.');
    shape.decimals = point == std::string::npos ? 0 : static_cast<int>(picture.mask.size() - point - 1);
    shape.sign = picture.mask.find('#') != std::string::npos;
  } else if (value.isNumber() && value.width() > 0) {
    shape.width = value.width();
    shape.decimals = value.decimals();
  }
  return shape;
}

std::string numberText(double n, const NumberShape& shape) {
  std::string text = STR(n, shape.width, shape.decimals);
  // A number that does not fit is shown as asterisks over the full width, so it takes no more
  // columns than the picture gives.
  if (static_cast<int>(text.size()) > shape.width) text.assign(shape.width, '*');
  return text;
}

std::string logicalText(bool flag, const Picture& picture) {
  const bool yesNo = picture.mask.find('Y') != std::string::npos;
  return flag ? (yesNo ? "Y" : "T") : (yesNo ? "N" : "F");
}

// ------------------------------------------------------------ editors

class LogicalEditor final : public FieldEditor {
 public:
  LogicalEditor(Picture picture, bool flag) : picture_(std::move(picture)), flag_(flag) {}

  // A "Y" picture takes Y and N only (a T typed at a yes/no question is not a
  // yes); without it T and F are taken too.
  Result key(int key) override {
    if (!isText(key)) return Result::Ignored;
    const bool yesNo = picture_.mask.find('Y') != std::string::npos;
    switch (asciiUpper(static_cast<char>(key))) {
      case 'Y': flag_ = true; return Result::Filled;
      case 'N': flag_ = false; return Result::Filled;
      case 'T':
        if (yesNo) return Result::Ignored;
        flag_ = true;
        return Result::Filled;
      case 'F':
        if (yesNo) return Result::Ignored;
        flag_ = false;
        return Result::Filled;
      default: return Result::Ignored;
    }
  }
  std::string text() const override { return logicalText(flag_, picture_); }
  int cursor() const override { return 0; }
  Value value() const override { return Value(flag_); }

 private:
  Picture picture_;
  bool flag_;
};

class CharacterEditor final : public FieldEditor {
 public:
  // Splits the value into slots, which take typing, and literals, which are written over the value
  // and stored with it: "ABCDE" under "XX-XX" becomes "AB-DE" with slots 0, 1, 3 and 4.
  CharacterEditor(Picture picture, const std::string& value) : picture_(std::move(picture)), text_(value) {
    for (size_t i = 0; i < text_.size(); ++i) {
      if (Picture::editable(picture_.at(i))) {
        slots_.push_back(i);
      } else {
        text_[i] = picture_.at(i);  // a literal of the template
      }
    }
  }

  Result key(int key) override {
    // An empty value, or a template of literals alone, leaves no slot to index, so the key is not
    // used.
    if (slots_.empty()) return Result::Ignored;
    switch (key) {
      case K_LEFT: slot_ = slot_ > 0 ? slot_ - 1 : 0; return Result::Changed;
      case K_RIGHT: slot_ = std::min(slot_ + 1, slots_.size() - 1); return Result::Changed;
      case K_HOME: slot_ = 0; return Result::Changed;
      case K_END: slot_ = slots_.size() - 1; return Result::Changed;
      case K_BS:
        if (slot_ == 0) return Result::Ignored;
        --slot_;
        removeAt(slot_);
        return Result::Changed;
      case K_DEL: removeAt(slot_); return Result::Changed;
      default: break;
    }
    const char c = picture_.accept(picture_.at(slots_[slot_]), key);
    if (c == 0) return Result::Ignored;
    text_[slots_[slot_]] = c;
    // On the last slot the cursor stays, since slot_ must remain below slots_.size(), and Filled
    // makes the read leave the field.
    if (slot_ + 1 == slots_.size()) return Result::Filled;
    ++slot_;
    return Result::Changed;
  }
  std::string text() const override { return picture_.show(text_); }
  int cursor() const override { return slots_.empty() ? 0 : static_cast<int>(slots_[slot_]); }
  Value value() const override { return Value(picture_.show(text_)); }

 private:
  // Deletes the character of slot s: the rest of the field moves left, a blank comes in at the end.
  void removeAt(size_t s) {
    // Only slots are touched, so literals stay where they are: deleting slot 1 of "AB-DE" gives
    // "AD-E ".
    for (size_t i = s; i + 1 < slots_.size(); ++i) text_[slots_[i]] = text_[slots_[i + 1]];
    text_[slots_.back()] = ' ';
  }

  Picture picture_;
  std::string text_;
  std::vector<size_t> slots_;  // positions that take a typed character
  size_t slot_ = 0;
};

class NumberEditor final : public FieldEditor {
 public:
  NumberEditor(Picture picture, const Value& value)
      : shape_(numberShape(picture, value)), original_(value.n()) {
    intWidth_ = shape_.decimals > 0 ? shape_.width - shape_.decimals - 1 : shape_.width;
    // The digits of the old value, so that Backspace can start from it.
    const std::string text = roundedText(std::fabs(original_), shape_.decimals);
    const size_t point = text.find('.');
    intDigits_ = text.substr(0, point);
    if (intDigits_ == "0") intDigits_.clear();
    if (point != std::string::npos) {
      decDigits_ = text.substr(point + 1);
      while (!decDigits_.empty() && decDigits_.back() == '0') decDigits_.pop_back();
    }
    inDecimals_ = !decDigits_.empty();
    negative_ = original_ < 0;
  }

  Result key(int key) override {
    // Takes back one step at a time: the decimals, then the point, then the digits before it, then
    // the sign. 12.5 goes to 12 with the point still set, then to 12 without it, then to 1.
    if (key == K_BS) {
      touch();
      if (inDecimals_ && !decDigits_.empty()) {
        decDigits_.pop_back();
      } else if (inDecimals_) {
        inDecimals_ = false;
      } else if (!intDigits_.empty()) {
        intDigits_.pop_back();
      } else {
        negative_ = false;
      }
      return Result::Changed;
    }
    if (key == K_DEL) {
      // Without touch(), value() would still give the original and not zero.
      touch();
      clearEntry();
      return Result::Changed;
    }
    if (!isText(key)) return Result::Ignored;
    const char c = static_cast<char>(key);
    if (isDigit(c)) {
      if (pristine_) clearEntry();
      pristine_ = false;
      if (!inDecimals_) {
        // A digit without room is dropped. With decimals the field stays open for the point;
        // without them it counts as full, so the read goes on.
        if (intRoom() == 0) return shape_.decimals > 0 ? Result::Ignored : Result::Filled;
        intDigits_.push_back(c);
        if (intRoom() == 0) {
          if (shape_.decimals == 0) return Result::Filled;
          inDecimals_ = true;  // on past the point, as the digits fill the places before it
        }
        return Result::Changed;
      }
      if (static_cast<int>(decDigits_.size()) >= shape_.decimals) return Result::Filled;
      decDigits_.push_back(c);
      return static_cast<int>(decDigits_.size()) == shape_.decimals ? Result::Filled : Result::Changed;
    }
    if (c == '.' || c == ',') {
      if (shape_.decimals == 0) return Result::Ignored;
      if (pristine_) clearEntry();
      pristine_ = false;
      inDecimals_ = true;
      return Result::Changed;
    }
    if ((c == '-' || c == '+') && shape_.sign) {
      if (pristine_) clearEntry();
      pristine_ = false;
      // A second "-" takes the first back, and "+" clears it. The sign needs one of the places
      // before the point, so it is refused when the digits fill them.
      const bool wantNegative = c == '-' ? !negative_ : false;
      if (wantNegative && intRoom() == 0) return Result::Ignored;
      negative_ = wantNegative;
      return Result::Changed;
    }
    return Result::Ignored;
  }

  std::string text() const override {
    const double n = value().n();
    std::string text = numberText(n, shape_);
    // The minus is put in as long as the number is zero, so it also stays in sight at "-0.0" on
    // the way to "-0.05". It needs a blank before the first character shown.
    if (negative_ && n == 0 && !pristine_) {
      // "-" typed before any digit: show it before the zero.
      const size_t first = text.find_first_not_of(' ');
      if (first != std::string::npos && first > 0) text[first - 1] = '-';
    }
    return text;
  }

  int cursor() const override {
    // Digits push in at the units place, so the cursor stays there until the point; then it moves
    // on with the decimals. In "999.999" that is column 2, then 4, 5 and 6, where the limit keeps
    // it.
    if (!inDecimals_) return std::max(intWidth_ - 1, 0);
    return std::min(intWidth_ + 1 + static_cast<int>(decDigits_.size()), shape_.width - 1);
  }

  Value value() const override {
    // A field left untouched gives back the exact number, not the rounded one on the screen: 1.239
    // under "9.99" stays 1.239.
    if (pristine_) return Value(original_);
    double n = 0;
    for (char d : intDigits_) n = n * 10 + (d - '0');
    double scale = 0.1;
    for (char d : decDigits_) {
      n += (d - '0') * scale;
      scale /= 10;
    }
    // Adding up tenths and hundredths gathers small binary errors; rounding to the number of
    // decimals typed clears them.
    n = roundTo(n, static_cast<int>(decDigits_.size()));
    return Value(negative_ ? -n : n);
  }

 private:
  int intRoom() const {
    return intWidth_ - static_cast<int>(intDigits_.size()) - (negative_ ? 1 : 0);
  }
  void touch() { pristine_ = false; }
  void clearEntry() {
    intDigits_.clear();
    decDigits_.clear();
    inDecimals_ = false;
    negative_ = false;
  }

  NumberShape shape_;
  double original_;
  int intWidth_ = 0;
  std::string intDigits_;
  std::string decDigits_;
  bool inDecimals_ = false;
  bool negative_ = false;
  bool pristine_ = true;  // nothing typed yet: the first digit replaces the value
};

}  // namespace

// The type of the value at hand chooses the editor, not the picture. Dates and Nil have none and
// raise an error, though getDisplayText() can show a date.
std::unique_ptr<FieldEditor> FieldEditor::make(const GetState& get, const Value& value) {
  Picture picture(get.picture);
  switch (value.type()) {
    case Value::Type::Logical: return std::make_unique<LogicalEditor>(std::move(picture), value.l());
    case Value::Type::Character: return std::make_unique<CharacterEditor>(std::move(picture), value.c());
    case Value::Type::Number: return std::make_unique<NumberEditor>(std::move(picture), value);
    default: break;
  }
  throw RuntimeError(ErrorKind::WrongType, "a field of this type cannot be edited")
      .during("READMODAL")
      .inField(get.name)
      .withValue(value.describe());
}

std::string getDisplayText(const GetState& get, const Value& value) {
  const Picture picture(get.picture);
  switch (value.type()) {
    case Value::Type::Logical: return logicalText(value.l(), picture);
    case Value::Type::Character: return picture.show(value.c());
    case Value::Type::Number: return numberText(value.n(), numberShape(picture, value));
    case Value::Type::Date: return value.d().dtos();
    case Value::Type::Nil: break;
  }
  return {};
}

void displayGet(Console& console, const GetState& get) {
  console.screen().put(get.row, get.col, getDisplayText(get, get.get()));
}

// ------------------------------------------------------------ the read

namespace {

enum class Move { None, Stay, Previous, Next, End };

// Where a key sends the cursor when the field passes its validation; None: the
// key is for the editor.
Move moveFor(int key, bool last) {
  switch (key) {
    // Enter ends the read on the last field, while Down and Tab there only ask for a next field,
    // which readModal() does not find.
    case K_ENTER: return last ? Move::End : Move::Next;
    case K_UP:
    case K_SH_TAB: return Move::Previous;
    case K_DOWN:
    case K_TAB: return Move::Next;
    case K_PGUP:
    case K_PGDN:
    case K_CTRL_W: return Move::End;
    default: return Move::None;
  }
}

}  // namespace

void readModal(Console& console, const std::vector<std::shared_ptr<GetState>>& gets) {
  if (gets.empty()) return;
  ScreenGrid& screen = console.screen();
  for (const auto& g : gets) displayGet(console, *g);

  auto editable = [&](size_t i) { return !gets[i]->when || gets[i]->when(); };
  auto nextFrom = [&](size_t i, int step) -> std::optional<size_t> {
    // j is signed so that a step back from field 0 gives -1 and ends the loop, where an unsigned
    // index would wrap round to a huge number.
    for (long j = static_cast<long>(i) + step; j >= 0 && j < static_cast<long>(gets.size()); j += step) {
      if (editable(static_cast<size_t>(j))) return static_cast<size_t>(j);
    }
    return std::nullopt;
  };
  std::optional<size_t> start = editable(0) ? std::optional<size_t>(0) : nextFrom(0, 1);
  if (!start) return;
  size_t pos = *start;

  for (;;) {
    GetState& g = *gets[pos];
    // Kept for Escape, since a refused value is already in the variable: with 5 stored at first
    // and 9 refused by valid, Escape puts 5 back. Fields left earlier keep their new values.
    const Value original = g.get();
    std::unique_ptr<FieldEditor> editor = FieldEditor::make(g, original);
    std::optional<size_t> target;
    bool end = false;
    while (!target && !end) {
      screen.put(g.row, g.col, editor->text(), Attr::Reverse);
      screen.setCursor(g.row, g.col + editor->cursor());
      const int key = console.readKey();
      if (key == K_ESC) {
        g.set(original);
        displayGet(console, g);
        console.flush();
        return;
      }
      // Asked again for each key but Escape, so the when blocks of the following fields run as the
      // user types, up to the first that agrees.
      const bool last = !nextFrom(pos, 1);
      Move move = moveFor(key, last);
      if (move == Move::None) {
        if (editor->key(key) != FieldEditor::Result::Filled) continue;
        move = last ? Move::End : Move::Next;
      }
      // Leaving the field: store, then validate.
      g.set(editor->value());
      // valid takes no argument and can judge only what is already stored, so the store has to
      // come first. Escape is the one way out that skips it.
      if (g.valid && !g.valid()) {
        // Built from the variable, as valid may have changed it. In a number field the next digit
        // starts a new entry.
        editor = FieldEditor::make(g, g.get());
        continue;
      }
      switch (move) {
        case Move::Previous: target = nextFrom(pos, -1); break;
        case Move::Next: target = nextFrom(pos, 1); break;
        case Move::End: end = true; break;
        default: break;
      }
      if (!target && !end) editor = FieldEditor::make(g, g.get());  // Up on the first, Down on the last
    }
    // Takes away the reversed text and shows what the variable now holds.
    displayGet(console, g);
    if (end) {
      console.flush();
      return;
    }
    pos = *target;
  }
}

}  // namespace vorn

// The contract functions of the screen, keyboard, dialogs, form input,
// settings and dates, over the installed Runtime's console.
#include <cstdio>

#include "runtime/base/ascii.h"
#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/get.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

// Carries the contract's screen, keyboard, form, settings and date calls to the installed Runtime,
// which is looked up afresh at each call and so must be installed first. Output reaches the
// console as text, with DEVOUT converting other values on the way. SET changes the shared settings
// that DTOC, and through it DEVOUT of a date, reads back. For a form, ANCHORCB ties a variable to
// a pair of callbacks, GET stores them in a shared state, and READMODAL hands those states to the
// console in list order.
Console& console() { return Runtime::current().console(); }
Settings& settings() { return Runtime::current().settings(); }

// Never returns, which is why onOff() and the reading SET() can end with a call to it and no
// return value. The setting's number takes the place of the field name in the error.
[[noreturn]] void badSetting(int setting, const Value& value, const char* what) {
  throw RuntimeError(ErrorKind::Argument, what)
      .during("SET")
      .inField(std::to_string(setting))
      .withValue(value.describe())
      .ignorable();
}

// A logical setting: .T./.F., or "ON"/"OFF" as the commands write it.
bool onOff(int setting, const Value& value) {
  if (value.isLogical()) return value.l();
  if (value.isCharacter()) {
    // Letter case and surrounding blanks do not matter: " on " counts as ON.
    const std::string word = UPPER(ALLTRIM(value.c()));
    if (word == "ON") return true;
    if (word == "OFF") return false;
  }
  badSetting(setting, value, "the setting takes .T., .F., \"ON\" or \"OFF\"");
}

int number(int setting, const Value& value) {
  if (!value.isNumber()) badSetting(setting, value, "the setting takes a number");
  // The cast drops any fraction, so 1950.9 becomes 1950.
  return static_cast<int>(value.n());
}

std::string pad(int n, int width) {
  char text[16];
  // The width is a minimum, not a limit: pad(7, 2) gives "07", but pad(2024, 2) gives "2024". A
  // caller that wants two digits of a year must reduce it first.
  std::snprintf(text, sizeof text, "%0*d", width, n);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- screen

void SCROLL() { console().scroll(); }
void SCROLL(int top, int left, int bottom) { console().scroll(top, left, bottom); }
void SETPOS(int row, int col) { console().setPos(row, col); }
void DEVPOS(int row, int col) { console().setPos(row, col); }
void DEVOUT(std::string_view text) { console().out(text); }

void ext::DEVFLUSH() { console().flush(); }

void DEVOUT(const Value& value) {
  switch (value.type()) {
    case Value::Type::Character: console().out(value.c()); break;
    case Value::Type::Number: console().out(STR(value)); break;
    // A date goes through DTOC, so its look and width follow the date format and century settings
    // in force at this moment.
    case Value::Type::Date: console().out(DTOC(value.d())); break;
    case Value::Type::Logical: console().out(value.l() ? "T" : "F"); break;
    case Value::Type::Nil: console().out("NIL"); break;
  }
}

int ROW() { return console().row(); }
int COL() { return console().col(); }
int MAXROW() { return console().maxRow(); }
int MAXCOL() { return console().maxCol(); }
void QOUT(std::string_view text) { console().qout(text); }
void QQOUT(std::string_view text) { console().out(text); }

// ---------------------------------------------------------------- keyboard and dialogs

int INKEY() { return console().inkey(); }
int LASTKEY() { return console().lastKey(); }
int ALERT(std::string_view text, const std::vector<std::string>& options) {
  // The text is recorded before the box is shown, so LASTALERT() has it even if the alert is left
  // by an exception.
  Runtime::current().lastAlert() = std::string(text);
  return console().alert(text, options);
}
std::string ext::LASTALERT() { return Runtime::current().lastAlert(); }
std::string ext::ALERTASLINE(std::string_view text) { return alertAsOneLine(text); }
void ext::SAYAFTER(std::string_view line) { Runtime::current().linesAfterScreen().emplace_back(line); }
bool ext::HASSCREEN() { return console().backend().hasScreen(); }
std::string _ACCEPT(std::string_view prompt) { return console().accept(prompt); }
void _WAIT(std::string_view prompt) { console().wait(prompt); }
// Ending by exception unwinds the stack, so destructors on the way out still run. A handler that
// swallowed it would keep the program going.
void _QUIT() { throw ProgramExit{kExitStopped}; }

// ---------------------------------------------------------------- form input

GetSetBlock ANCHORCB(std::string& variable) {
  // Both callbacks hold a reference to the variable, not a copy: it must outlive the block and
  // every GET built from it. The same holds for the two overloads below.
  return {[&variable] { return Value(variable); }, [&variable](const Value& v) { variable = v.c(); }};
}

GetSetBlock ANCHORCB(double& variable) {
  return {[&variable] { return Value(variable); }, [&variable](const Value& v) { variable = v.n(); }};
}

GetSetBlock ANCHORCB(bool& variable) {
  return {[&variable] { return Value(variable); }, [&variable](const Value& v) { variable = v.l(); }};
}

// The colour is accepted for the contract's sake and ignored. Copies of a GET share one state, so
// a field displayed through one copy and read through another is the same field.
GET::GET(int row, int col, GetSetBlock block, std::string name, std::string picture, const Value& /*color*/,
         std::function<bool()> valid, std::function<bool()> when)
    : state_(std::make_shared<GetState>()) {
  state_->row = row;
  state_->col = col;
  state_->get = std::move(block.get);
  state_->set = std::move(block.set);
  state_->name = std::move(name);
  state_->picture = std::move(picture);
  state_->valid = std::move(valid);
  state_->when = std::move(when);
}

GET& GET::display() {
  displayGet(console(), *state_);
  console().flushIfDue();
  // Returning the object lets a GET be built, displayed and put in a list in one expression; the
  // copy in the list keeps the state alive.
  return *this;
}

void READMODAL(GetList& list) {
  // Holding the shared pointers keeps each state alive for the whole read, even if a callback
  // changes the list meanwhile. Entries added to the list during the read are not seen.
  std::vector<std::shared_ptr<GetState>> gets;
  gets.reserve(list.size());
  for (const GET& g : list) gets.push_back(g.state());
  guarded("READMODAL", [&] { console().read(gets); });
}

// ---------------------------------------------------------------- settings, dates

void SET(int setting, const Value& value) {
  // A value is converted before it is assigned, so a refused one leaves the old setting in place.
  guarded("SET", [&] {
    Settings& s = settings();
    switch (setting) {
      case kSetDateFormat:
        if (!value.isCharacter()) badSetting(setting, value, "the date format is a text");
        s.dateFormat = value.c();
        break;
      case kSetEpoch: s.epoch = number(setting, value); break;
      case kSetExclusive: s.exclusive = onOff(setting, value); break;
      case kSetDeleted: s.deleted = onOff(setting, value); break;
      case kSetTypeahead: console().keyboard().resize(number(setting, value)); break;
      case kSetMessage: s.messageRow = number(setting, value); break;
      case kSetMcenter: s.messageCentre = onOff(setting, value); break;
      case kSetCentury: s.century = onOff(setting, value); break;
      default: badSetting(setting, value, "this runtime has no such setting");
    }
  });
}

Value SET(int setting) {
  return guarded("SET", [&]() -> Value {
    const Settings& s = settings();
    switch (setting) {
      case kSetDateFormat: return Value(s.dateFormat);
      case kSetEpoch: return Value(s.epoch);
      case kSetExclusive: return Value(s.exclusive);
      case kSetDeleted: return Value(s.deleted);
      case kSetTypeahead: return Value(s.typeahead);
      case kSetMessage: return Value(s.messageRow);
      case kSetMcenter: return Value(s.messageCentre);
      case kSetCentury: return Value(s.century);
    }
    // Reached only when no case matched. There is no value to report, so NIL stands in.
    badSetting(setting, NIL, "this runtime has no such setting");
  });
}

void SETCURSOR(int shape) { console().setCursorShape(shape); }
void SETCANCEL(bool enabled) { settings().cancelKey = enabled; }
Date DATE() { return Runtime::current().clock().today(); }

std::string TIME() { return Runtime::current().clock().timeOfDay(); }

// The date in the format of SET(4): runs of d, m and y stand for day, month and
// year. The year shows two digits with the century setting off, four with it on.
std::string DTOC(Date date) {
  const std::string& format = settings().dateFormat;
  const bool century = settings().century;
  std::string out;
  // Each pass consumes one run of the same letter. With format "mm/dd/yyyy" and century off, 5
  // March 2024 goes "03", "/", "05", "/", "24": the century setting, not the number of y's,
  // decides the year's digits.
  for (size_t i = 0; i < format.size();) {
    const char c = asciiLower(format[i]);
    size_t run = 1;
    while (i + run < format.size() && asciiLower(format[i + run]) == c) ++run;
    if (c == 'd' || c == 'm' || c == 'y') {
      const int width = c == 'y' ? (century ? 4 : 2) : 2;
      // An empty date keeps its separators and gets blanks of the same width as real digits, so
      // columns stay aligned: "mm/dd/yy" with century off gives "  /  /  ".
      if (date.empty()) {
        out.append(width, ' ');
      } else if (c == 'd') {
        out += pad(date.day(), 2);
      } else if (c == 'm') {
        out += pad(date.month(), 2);
      } else {
        // The remainder cuts the century off, and pad() restores a leading zero: 2005 gives 5,
        // then "05".
        out += century ? pad(date.year(), 4) : pad(date.year() % 100, 2);
      }
    } else {
      // Other characters are copied from the format itself, not from the lowered c, so their
      // letter case survives.
      out.append(format, i, run);
    }
    i += run;
  }
  return out;
}

}  // namespace vorn

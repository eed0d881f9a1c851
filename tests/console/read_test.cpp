// Form input: GET, display and READMODAL, with the keys an operator types.
#include <gtest/gtest.h>

#include <string_view>

#include "console_fixture.h"
#include "runtime/console/get.h"

namespace vorn::test {
namespace {

// L, O, Q, X, Y and Z are left out, so the tests can type those letters as invalid branches.
constexpr std::string_view kBranches = "ABCDEFGHIJKMNPRSTUVW";

// Searching for an empty string succeeds at position 0, so it has to be refused first. A blank
// fails because it is not in the list.
bool isBranch(const std::string& b) { return !b.empty() && kBranches.find(b) != std::string_view::npos; }

// The full form of the parameters screen, cut down: branch, bin, rate, two switches.
struct Form {
  // One blank and not an empty string, because the length of the value sets the width of the
  // field.
  std::string cBranch = " ";
  double nBin2Keep = 0;
  double nXchnge = 1;
  bool lMerch = true;
  bool lStock = true;
  int validations = 0;

  // The fields are bound to the members, so READMODAL writes its results straight into this form.
  // The order of the list is the order in which Enter, Tab and the arrows move.
  void read() {
    GetList getList;
    // The check reads cBranch itself, so the typed text must be stored before the check is called.
    // NIL skips an argument that is not needed here.
    getList.push_back(GET(7, 57, ANCHORCB(cBranch), "cBranch", "!", NIL, [this] {
                        ++validations;
                        return isBranch(cBranch);
                      }).display());
    getList.push_back(GET(8, 57, ANCHORCB(nBin2Keep), "nBin2Keep", "999").display());
    getList.push_back(GET(9, 57, ANCHORCB(nXchnge), "nXchnge", "999.999").display());
    getList.push_back(GET(12, 24, ANCHORCB(lMerch), "lMerch", "Y").display());
    getList.push_back(GET(13, 24, ANCHORCB(lStock), "lStock", "Y").display());
    READMODAL(getList);
  }
};

using Read = ConsoleTest;

TEST_F(Read, KeysGiveTheseValuesAndLastkey) {
  // Each case queues its keys first and then runs one read. For example k, 1 2 3, 1 2 3 4 5 6: k
  // fills the branch and moves on, 123 fills the bin and moves on, and the six digits fill
  // "999.999" as 123.456 without a typed point. Escape drops the edit of the current field, while
  // Page Up and Page Down keep it.
  struct Case {
    const char* what;
    std::string branch;  // before the read
    std::vector<int> keys;
    std::string cBranch;
    double nBin2Keep;
    double nXchnge;
    bool lMerch;
    bool lStock;
    int lastKey;
  } cases[] = {
      {"typing the branch fills it and moves on; Escape keeps the bin",
       " ", {'b', '5', K_ESC}, "B", 0, 1, true, true, K_ESC},
      {"an invalid branch keeps the cursor", " ", {'l', 'o', 'q', '1', 'k', K_PGDN}, "K", 0, 1, true, true, K_PGDN},
      {"the untouched blank is not a branch", " ", {K_ENTER, K_DOWN, K_PGDN, K_ESC}, " ", 0, 1, true, true, K_ESC},
      {"Escape at once", "K", {K_ESC}, "K", 0, 1, true, true, K_ESC},
      {"every field, Enter between, filling the last ends",
       " ", {'k', '1', '2', K_ENTER, '3', '.', '5', K_ENTER, 'n', 'y'}, "K", 12, 3.5, false, true, 'y'},
      {"filling a number moves on", " ", {'k', '1', '2', '3', '1', '2', '3', '4', '5', '6', K_CTRL_W},
       "K", 123, 123.456, true, true, K_CTRL_W},
      {"Backspace takes back a digit", " ", {'k', '1', '2', K_BS, K_ENTER, K_PGDN}, "K", 1, 1, true, true, K_PGDN},
      {"Backspace on the untouched value edits it", "K", {K_DOWN, K_DOWN, K_BS, K_PGUP}, "K", 0, 0, true, true, K_PGUP},
      {"Delete clears the number", "K", {K_DOWN, K_DOWN, K_DEL, K_ENTER, K_ESC}, "K", 0, 0, true, true, K_ESC},
      {"a point first gives the decimals", "K", {K_DOWN, K_DOWN, '.', '2', '5', K_PGDN}, "K", 0, 0.25, true, true, K_PGDN},
      {"a \"9\" number takes no sign", "K", {K_DOWN, '-', '5', K_PGDN}, "K", 5, 1, true, true, K_PGDN},
      {"nor does the rate", "K", {K_DOWN, K_DOWN, '-', '7', '+', K_PGDN}, "K", 0, 7, true, true, K_PGDN},
      {"Up on the first field stays", "K", {K_UP, 'm', '4', K_PGDN}, "M", 4, 1, true, true, K_PGDN},
      {"Down on the last field stays", "K", {K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN, 'n'}, "K", 0, 1, true, false, 'n'},
      {"Enter on the last field ends", "K", {K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_ENTER}, "K", 0, 1, true, true, K_ENTER},
      {"Tab and Shift+Tab", "K", {K_TAB, K_TAB, K_SH_TAB, '7', K_PGUP}, "K", 7, 1, true, true, K_PGUP},
      {"Up goes back", "K", {K_DOWN, K_DOWN, K_DOWN, K_UP, '9', K_PGDN}, "K", 0, 9, true, true, K_PGDN},
      {"Escape after a failed validation restores the value", "K", {'q', K_ESC}, "K", 0, 1, true, true, K_ESC},
      {"Page Down needs a valid field", " ", {K_PGDN, 'w', K_PGDN}, "W", 0, 1, true, true, K_PGDN},
      {"a \"Y\" logical takes Y and N in either case", "K", {K_DOWN, K_DOWN, K_DOWN, 'n', 'Y'},
       "K", 0, 1, false, true, 'Y'},
      {"a \"Y\" logical takes no T or F", "K", {K_DOWN, K_DOWN, K_DOWN, 't', 'f', 'T', 'F', 'n', K_PGDN},
       "K", 0, 1, false, true, K_PGDN},
      {"keys a logical does not take are ignored", "K", {K_DOWN, K_DOWN, K_DOWN, 'x', '1', 'n', K_PGDN},
       "K", 0, 1, false, true, K_PGDN},
      {"a digit replaces the old number", "K", {K_DOWN, K_DOWN, '2', K_ENTER, K_ESC}, "K", 0, 2, true, true, K_ESC},
  };
  for (const Case& c : cases) {
    // A new form for each case, so no value or count carries over.
    Form form;
    form.cBranch = c.branch;
    for (int k : c.keys) screen().type(k);
    form.read();
    EXPECT_EQ(form.cBranch, c.cBranch) << c.what;
    EXPECT_DOUBLE_EQ(form.nBin2Keep, c.nBin2Keep) << c.what;
    EXPECT_DOUBLE_EQ(form.nXchnge, c.nXchnge) << c.what;
    EXPECT_EQ(form.lMerch, c.lMerch) << c.what;
    EXPECT_EQ(form.lStock, c.lStock) << c.what;
    EXPECT_EQ(LASTKEY(), c.lastKey) << c.what;
    // Unread keys would also spoil the next case, since the fixture is shared by the whole loop.
    EXPECT_EQ(screen().keysLeft(), 0u) << c.what << ": the read ended early";
  }
}

TEST_F(Read, ValidationRunsWhenTheFieldIsLeftNotOnEscape) {
  Form form;
  // L is checked and refused, so the cursor stays. B is checked and accepted, and the cursor moves
  // on. Up and Escape add no further check, which leaves the count at 2.
  screen().type({'l', 'b', K_UP, K_ESC});
  form.read();
  EXPECT_EQ(form.validations, 2) << "after L and after B; Escape in the bin field does not validate";
}

TEST_F(Read, TheFieldsAreShownInTheirPictureForm) {
  Form form;
  // Lower case on purpose: the "!" picture shows it as K even though nothing is typed.
  form.cBranch = "k";
  screen().type(K_ESC);
  form.read();
  EXPECT_EQ(row(7).substr(57), "K");
  // Numbers are right-aligned in the width of their picture, 3 characters for "999" and 7 for
  // "999.999".
  EXPECT_EQ(row(8).substr(57), "  0");
  EXPECT_EQ(row(9).substr(57), "  1.000");
  EXPECT_EQ(row(12).substr(24), "Y");
  // While the read waited, the current field was highlighted.
  EXPECT_EQ(screen().screenAtWait(0)[7].substr(57, 1), "K");
}

TEST_F(Read, DisplayShowsTheFieldBeforeTheRead) {
  bool lNegs = false;
  DEVPOS(4, 1);
  DEVOUT("Only un-expense negative standard stock from one branch:");
  GetList getList;
  // The position is taken from the cursor after the text, plus one column for a blank. display()
  // draws at once and returns something the list can hold, so the field is visible without a read.
  getList.push_back(GET(ROW(), COL() + 1, ANCHORCB(lNegs), "lNegs", "Y").display());
  EXPECT_EQ(row(4), " Only un-expense negative standard stock from one branch: N");
  EXPECT_EQ(getList.size(), 1u);
}

// The picture "!#" has two positions but the value one character. If the picture set the width,
// the read would wait for a second key.
TEST_F(Read, APictureLongerThanTheValueEditsTheValuesLength) {
  for (char letter : kBranches) {
    std::string cBranch = " ";
    GetList getList;
    getList.push_back(GET(5, 57, ANCHORCB(cBranch), "cBranch", "!#", NIL, [&] { return isBranch(cBranch); }));
    // Typed in lower case, so the result also shows that "!" stores capitals.
    screen().type(std::tolower(letter));
    READMODAL(getList);
    EXPECT_EQ(cBranch, std::string(1, letter)) << "one typed letter fills the field and ends the read";
  }
  EXPECT_EQ(row(5), std::string(57, ' ') + "W") << "the field is one position wide";
}

TEST_F(Read, PictureTemplates) {
  // A refused character is skipped without moving the cursor, so "999" keeps 1, 2 and 3 from 1 a -
  // 2 3. Typing overwrites and does not insert, and deleting fills up with a blank, so the length
  // stays at three. End goes to the last character and not past it, which is why Backspace there
  // removes the b of "abc".
  struct Case {
    const char* picture;
    std::string before;
    std::vector<int> keys;
    std::string after;
  } cases[] = {
      {"999", "   ", {'1', 'a', '-', '2', '3'}, "123"},
      {"###", "   ", {'+', ' ', 'x', '5'}, "+ 5"},
      {"!!!", "   ", {'a', 'b', 'c'}, "ABC"},
      {"!", "abc", {'x', 'y', 'z'}, "Xyz"},  // past the template: any character, as typed
      {"XXX", "abc", {K_RIGHT, K_DEL, K_ENTER}, "ac "},
      {"XXX", "abc", {K_END, K_BS, K_ENTER}, "ac "},
      {"XXX", "abc", {K_END, K_LEFT, 'z', K_ENTER}, "azc"},
  };
  for (const Case& c : cases) {
    std::string value = c.before;
    GetList getList;
    getList.push_back(GET(0, 0, ANCHORCB(value), "value", c.picture));
    for (int k : c.keys) screen().type(k);
    READMODAL(getList);
    EXPECT_EQ(value, c.after) << c.picture << " over '" << c.before << "'";
  }
}

TEST_F(Read, ASignOnlyWhereThePictureHasASignPosition) {
  // A "9" position takes digits but no sign, so the minus is ignored and 7 stays positive. A "#"
  // position accepts it and gives -5. The first key starts a new number, so + and 3 over -4 give
  // 3.
  struct Case {
    const char* picture;
    double before;
    std::vector<int> keys;
    double after;
  } cases[] = {
      {"999", 0, {'-', '7', K_ENTER}, 7},
      {"999", 0, {'+', '-', '1', '2', K_ENTER}, 12},
      {"999.999", 1, {'-', '7', K_ENTER}, 7},
      {"999.999", 1, {'2', '-', '.', '5', K_ENTER}, 2.5},
      {"###", 0, {'-', '5', K_ENTER}, -5},
      {"###", -4, {'+', '3', K_ENTER}, 3},
  };
  for (const Case& c : cases) {
    double value = c.before;
    GetList getList;
    getList.push_back(GET(0, 0, ANCHORCB(value), "value", c.picture));
    for (int k : c.keys) screen().type(k);
    READMODAL(getList);
    EXPECT_DOUBLE_EQ(value, c.after) << c.picture << " from " << c.before;
  }
}

TEST(GetDisplay, ValuesInTheirPictureForm) {
  // 12.6 is rounded to 13, and 1234 does not fit three positions and is shown as asterisks. A
  // minus is displayed in a "9" picture although it cannot be typed there. A logical shows Y or N
  // with the "Y" picture and F, for false, without one.
  struct Case {
    const char* picture;
    Value value;
    const char* shown;
  } cases[] = {
      {"999.999", Value(1), "  1.000"},  {"999", Value(0), "  0"},       {"999", Value(12.6), " 13"},
      {"999.999", Value(-2.5), " -2.500"}, {"999", Value(1234), "***"},  {"Y", Value(true), "Y"},
      {"Y", Value(false), "N"},          {"!", Value("b"), "B"},          {"!#", Value("k"), "K"},
      {"", Value(false), "F"},
  };
  for (const Case& c : cases) {
    // Needs no screen or keyboard: the text depends on the picture and the value passed in, so
    // this test runs without the fixture.
    GetState get;
    get.picture = c.picture;
    EXPECT_EQ(getDisplayText(get, c.value), c.shown) << c.picture << " " << c.value.describe();
  }
}

TEST_F(Read, AnEmptyListReadsNothing) {
  GetList getList;
  READMODAL(getList);
  // No key is queued, so the read has to return before it waits for one.
  EXPECT_EQ(screen().waits(), 0u);
}

}  // namespace
}  // namespace vorn::test

// ALERT(): layout, wrapping, the choice by key, the screen under it, LASTKEY().
#include <gtest/gtest.h>

#include "console_fixture.h"
#include "runtime/console/alert.h"

namespace vorn::test {
namespace {

using Alert = ConsoleTest;

// The rows of the grid that hold the box's text lines, trimmed of the border.
std::vector<std::string> boxLines(const std::vector<std::string>& rows, const AlertLayout& l) {
  // Works from the layout and not by searching for the border: the text starts one row below the
  // top border, and one column is cut off at both sides before the padding is trimmed.
  std::vector<std::string> lines;
  for (int r = l.top + 1; r < l.top + 1 + static_cast<int>(l.lines.size()); ++r) {
    std::string inner = rows[r].substr(l.left + 1, l.width - 2);
    const size_t b = inner.find_first_not_of(' ');
    const size_t e = inner.find_last_not_of(' ');
    // A blank line in the box has no first character to find, and taking a substring from npos
    // would throw.
    lines.push_back(b == std::string::npos ? "" : inner.substr(b, e - b + 1));
  }
  return lines;
}

TEST(AlertWrap, SemicolonsBreakLinesAndLongLinesWrapAtBlanks) {
  // "alpha beta" is exactly 10 characters, so widths 10 and 11 break at the same blank. A word
  // longer than the width is cut, 12 letters at width 5 giving 5, 5 and 2. Blanks at a break are
  // dropped, while an empty part between two semicolons keeps its line.
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"one;two;three", 76, {"one", "two", "three"}},
      {"a;;b", 76, {"a", "", "b"}},
      {"alpha beta gamma", 11, {"alpha beta", "gamma"}},
      {"alpha beta gamma", 10, {"alpha beta", "gamma"}},
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"word  two", 5, {"word", "two"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapAlertText(c.text, c.width), c.lines) << c.text;
}

TEST_F(Alert, TheInterruptionTextIsWrappedOnTheScreenWithNothingLost) {
  const std::string text =
      "vorn program interrupted.  You may restart this program again and it will continue data removal from where "
      "it left off.;Press enter to display this run's statistics.";
  // Uses the fixture's 25 by 80 screen, so the computed box is the one ALERT draws and boxLines
  // looks in the right place.
  const AlertLayout layout = layoutAlert(text, {}, 25, 80);
  ASSERT_LE(layout.left + layout.width, 80);
  screen().type(K_ENTER);
  EXPECT_EQ(ALERT(text), 1);

  const std::vector<std::string>& shown = screen().screenAtWait(0);
  std::string words;
  // Joins the lines with one blank for each break, whether it came from wrapping or from the
  // semicolon. That is why the expected text has a blank where the semicolon stood.
  for (const std::string& line : boxLines(shown, layout)) words += (words.empty() ? "" : " ") + line;
  EXPECT_EQ(words,
            "vorn program interrupted.  You may restart this program again and it will continue data removal from "
            "where it left off. Press enter to display this run's statistics.");
  EXPECT_EQ(boxLines(shown, layout).back(), "Press enter to display this run's statistics.")
      << "the ';' starts a line of its own";
}

TEST_F(Alert, TheBoxIsCentredWithItsLinesAndButtons) {
  const std::string text = "CAUTION: Donor branch code was;not usually the default, 'A'.;Are you sure 'A' is correct?";
  const AlertLayout layout = layoutAlert(text, {"No", "Yes"}, 25, 80);
  // Integer division puts an odd spare column on the right: a box 31 wide would start at column 24
  // and leave 25 after it.
  EXPECT_EQ(layout.left, (80 - layout.width) / 2);
  EXPECT_EQ(layout.top, (25 - layout.height) / 2);

  // The choice starts on the first option, so one Right moves to Yes. The result counts from 1,
  // giving 2.
  screen().type({K_RIGHT, K_ENTER});
  EXPECT_EQ(ALERT(text, {"No", "Yes"}), 2);
  // The screen at the first wait, drawn before Right was taken.
  const std::vector<std::string>& first = screen().screenAtWait(0);
  EXPECT_EQ(boxLines(first, layout),
            (std::vector<std::string>{"CAUTION: Donor branch code was", "not usually the default, 'A'.",
                                      "Are you sure 'A' is correct?"}));
  // A button is its label with one blank on either side, so No takes 4 columns and Yes takes 5.
  EXPECT_EQ(first[layout.buttonRow].substr(layout.buttonCols[0], 4), " No ");
  EXPECT_EQ(first[layout.buttonRow].substr(layout.buttonCols[1], 5), " Yes ");
  EXPECT_EQ(first[layout.top].substr(layout.left, layout.width), "+" + std::string(layout.width - 2, '-') + "+");
}

TEST_F(Alert, KeysChooseAnOption) {
  // The arrows stop at the ends and do not wrap round. An option's first letter chooses it at once
  // in either case, without Enter. Escape gives 0 wherever the choice stands, and other keys are
  // ignored.
  struct Case {
    std::vector<int> keys;
    int result;
  } cases[] = {
      {{K_ENTER}, 1},
      {{K_RIGHT, K_ENTER}, 2},
      {{K_RIGHT, K_RIGHT, K_ENTER}, 2},
      {{K_RIGHT, K_LEFT, K_ENTER}, 1},
      {{K_LEFT, K_ENTER}, 1},
      {{'y'}, 2},
      {{'Y'}, 2},
      {{'n'}, 1},
      {{'x', '7', K_ENTER}, 1},
      {{K_ESC}, 0},
      {{K_RIGHT, K_ESC}, 0},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) screen().type(k);
    EXPECT_EQ(ALERT("Sure?", {"No", "Yes"}), c.result) << c.keys.size() << " keys, first " << c.keys[0];
    // A key left over would answer the next case's alert, so the queue must be empty here.
    EXPECT_EQ(screen().keysLeft(), 0u);
  }
}

// Even a plain notice tells its caller how it was answered: 1 for Enter and 0 for Escape.
TEST_F(Alert, WithoutOptionsThereIsOneAcknowledgement) {
  const AlertLayout layout = layoutAlert("Note", {}, 25, 80);
  ASSERT_EQ(layout.buttons, std::vector<std::string>{"Ok"});
  screen().type(K_ENTER);
  EXPECT_EQ(ALERT("Note"), 1);
  screen().type(K_ESC);
  EXPECT_EQ(ALERT("Note"), 0);
}

TEST_F(Alert, TheScreenUnderTheBoxComesBackAndLastkeyIsUnchanged) {
  // Gives each of the 25 rows its own letter, a to y, so a row restored in the wrong place would
  // be noticed.
  for (int r = 0; r < 25; ++r) {
    DEVPOS(r, 0);
    DEVOUT(std::string(80, static_cast<char>('a' + r % 26)));
  }
  DEVPOS(4, 58);
  screen().type({'k', K_RIGHT, K_ENTER});
  // INKEY polls the terminal at most once per millisecond, so time has to pass before it is sure
  // to see the keys.
  clock().advance(1);
  EXPECT_EQ(INKEY(), 'k');
  EXPECT_EQ(ALERT("Overwrite the middle of the screen", {"No", "Yes"}), 2);
  // The alert took Right and Enter after k, yet neither may show in LASTKEY, because the caller
  // may still need the key it read before.
  EXPECT_EQ(LASTKEY(), 'k');
  for (int r = 0; r < 25; ++r) EXPECT_EQ(screen().row(r), std::string(80, static_cast<char>('a' + r % 26))) << r;
  EXPECT_EQ(ROW(), 4);
  EXPECT_EQ(COL(), 58);
}

TEST_F(Alert, AnAlertOverAFullScreenFitsIt) {
  // 300 letters without a blank need at least 4 lines on this screen, and the 21 semicolons add 21
  // more. With borders and buttons that exceeds 25 rows, so the layout has to limit the box.
  const AlertLayout layout = layoutAlert(std::string(300, 'x') + ";" + std::string(20, ';'), {"No", "Yes"}, 25, 80);
  EXPECT_GE(layout.top, 0);
  EXPECT_LE(layout.top + layout.height, 25);
  EXPECT_LE(layout.left + layout.width, 80);
}

}  // namespace
}  // namespace vorn::test

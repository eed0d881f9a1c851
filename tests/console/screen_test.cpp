// Positional output, line output, the bell and the throttled drawing.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace vorn::test {
namespace {

using ScreenOutput = ConsoleTest;

// The text is 16 characters long, so the cursor ends at 39 + 16 = 55. The dashes begin at 39 + 11
// = 50, where the second write replaces just them.
TEST_F(ScreenOutput, DevoutWritesAtThePositionAndLeavesTheCursorAfterTheText) {
  DEVPOS(23, 39);
  DEVOUT("Working on -----");
  EXPECT_EQ(row(23), std::string(39, ' ') + "Working on -----");
  EXPECT_EQ(ROW(), 23);
  EXPECT_EQ(COL(), 55);
  DEVPOS(23, 50);
  DEVOUT("12345");
  EXPECT_EQ(row(23), std::string(39, ' ') + "Working on 12345");
}

// Five of the ten characters fit in columns 75 to 79. The cursor stops at 80, one past MAXCOL().
TEST_F(ScreenOutput, TextPastTheRightEdgeIsClippedNotWrapped) {
  DEVPOS(5, 75);
  DEVOUT("0123456789");
  EXPECT_EQ(row(5), std::string(75, ' ') + "01234");
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(COL(), 80);
}

// Control bytes, a terminal's clear sequence and bytes above 127 each take a cell unchanged.
TEST_F(ScreenOutput, TableBytesAreKeptAsWrittenInTheGrid) {
  const std::string bytes = std::string("A\x01") + "\x1b[2J" + "\xe9\x7f";
  DEVPOS(0, 0);
  DEVOUT(bytes);
  EXPECT_EQ(row(0), bytes);
}

TEST_F(ScreenOutput, ValuesAreWrittenInTheirTextForm) {
  SET(kSetDateFormat, "dd/mm/yy");
  DEVPOS(0, 0);
  DEVOUT(Value::fieldNumber(42, 5, 0));
  DEVOUT(Value(true));
  DEVOUT(Value(Date::fromYmd(2024, 3, 5)));
  EXPECT_EQ(row(0), "   42T05/03/24");
}

TEST_F(ScreenOutput, ScrollBlanksTheScreenOrARowRangeFromAColumn) {
  for (int r = 0; r < 25; ++r) {
    DEVPOS(r, 0);
    DEVOUT(std::string(80, 'x'));
  }
  // Row 23 only, from column 1 on: the 'x' in column 0 stays, and so do the rows above and below.
  SCROLL(23, 1, 23);
  EXPECT_EQ(row(23), "x");
  EXPECT_EQ(row(22), std::string(80, 'x'));
  EXPECT_EQ(row(24), std::string(80, 'x'));
  SETPOS(7, 9);
  SCROLL();
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(ROW(), 7) << "SCROLL() leaves the cursor";
  EXPECT_EQ(COL(), 9);
}

// QOUT moves to the new line before it writes, so row 0 stays empty. The final column is 7 because
// the trailing blank counts, though row() does not show it.
TEST_F(ScreenOutput, QoutStartsANewLineAtColumnZero) {
  SETPOS(0, 0);
  QOUT();
  QOUT(" DELETION REPORT    ");
  QQOUT("05/03/24");
  QOUT();
  QOUT(" Note: ");
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), " DELETION REPORT    05/03/24");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), " Note:");
  EXPECT_EQ(ROW(), 4);
  EXPECT_EQ(COL(), 7);
}

TEST_F(ScreenOutput, QoutOnTheBottomRowScrollsTheScreenUp) {
  SETPOS(0, 0);
  for (int i = 1; i <= 26; ++i) QOUT("line " + std::to_string(i));
  EXPECT_EQ(row(24), "line 26");
  EXPECT_EQ(row(23), "line 25");
  EXPECT_EQ(row(0), "line 2");
  EXPECT_EQ(ROW(), 24);
}

TEST_F(ScreenOutput, TheBellRingsAndDrawsNothing) {
  SETPOS(19, 0);
  QQOUT(CHR(7));
  EXPECT_EQ(screen().bells(), 1);
  EXPECT_EQ(row(19), "");
  EXPECT_EQ(COL(), 0);
  // A bell inside a text rings but takes no column.
  QQOUT("a" + CHR(7) + "b");
  EXPECT_EQ(screen().bells(), 2);
  EXPECT_EQ(row(19), "ab");
}

TEST_F(ScreenOutput, MaxRowAndMaxColGiveTheLastPositions) {
  EXPECT_EQ(MAXROW(), 24);
  EXPECT_EQ(MAXCOL(), 79);
}

TEST_F(ScreenOutput, OutputInALoopIsDrawnAtMostOncePerInterval) {
  DEVPOS(0, 0);
  DEVOUT("first");
  // Draws what is pending, so the count taken next is a fixed starting point.
  rt().console().flush();
  const int drawn = screen().presents();
  for (int i = 0; i < 1000; ++i) {
    DEVPOS(23, 50);
    DEVOUT(std::to_string(i));
    INKEY();
  }
  EXPECT_EQ(screen().presents(), drawn) << "the clock has not moved: nothing drawn";
  clock().advance(Console::kRedrawIntervalMs);
  DEVPOS(23, 50);
  DEVOUT("1000");
  EXPECT_EQ(screen().presents(), drawn + 1);
  EXPECT_EQ(screen().trimmedRow(23), std::string(50, ' ') + "1000");
}

TEST_F(ScreenOutput, TheScreenIsCurrentWhenTheProgramWaitsForAKey) {
  DEVPOS(0, 0);
  DEVOUT("first");
  DEVPOS(1, 0);
  DEVOUT("second");
  // trimmedRow() shows what the backend was last given to draw, while row() reads the grid.
  EXPECT_EQ(screen().trimmedRow(1), "") << "throttled";
  screen().type(K_ENTER);
  _WAIT("Press any key to continue...");
  EXPECT_EQ(screen().trimmedRow(1), "second");
  EXPECT_EQ(screen().trimmedRow(2), "Press any key to continue...");
}

TEST_F(ScreenOutput, RunDrawsTheScreenAtTheEnd) {
  rt().run([] {
    DEVPOS(0, 0);
    DEVOUT("a");
    // The clock stands still, so "b" reaches the screen only through the drawing at the end of
    // run().
    DEVOUT("b");
  });
  EXPECT_EQ(screen().trimmedRow(0), "ab");
}

TEST_F(ScreenOutput, SetcursorHidesAndShowsTheCursor) {
  SETCURSOR(0);
  screen().type('x');
  // The wait brings the backend up to date, so the cursor state can be read after it.
  _WAIT("");
  EXPECT_FALSE(screen().cursorVisible());
  SETCURSOR(1);
  screen().type('x');
  _WAIT("");
  EXPECT_TRUE(screen().cursorVisible());
}

}  // namespace
}  // namespace vorn::test

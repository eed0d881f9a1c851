// INKEY(), LASTKEY(), the type-ahead buffer and the line and key prompts.
#include <gtest/gtest.h>

#include "console_fixture.h"

namespace vorn::test {
namespace {

using Keyboard = ConsoleTest;

TEST_F(Keyboard, InkeyTakesTypedKeysInOrderAndNeverWaits) {
  EXPECT_EQ(INKEY(), 0);
  screen().type({'a', K_ESC, K_UP});
  // The first INKEY used up this millisecond's poll. Without the step the new keys would not be
  // seen.
  clock().advance(1);
  EXPECT_EQ(INKEY(), 'a');
  EXPECT_EQ(INKEY(), K_ESC);
  EXPECT_EQ(LASTKEY(), K_ESC);
  EXPECT_EQ(INKEY(), K_UP);
  EXPECT_EQ(INKEY(), 0);
  EXPECT_EQ(LASTKEY(), K_UP) << "INKEY() finding nothing leaves LASTKEY()";
}

TEST_F(Keyboard, KeysBeyondTheTypeaheadSizeAreDropped) {
  SET(kSetTypeahead, 52);
  // 60 keys are two alphabets and then A to H. A limit of 52 keeps the two alphabets, so ending in
  // Z shows that the newest keys are dropped and not the oldest.
  for (int i = 0; i < 60; ++i) screen().type('A' + (i % 26));
  clock().advance(1);
  std::string taken;
  while (int key = INKEY()) taken.push_back(static_cast<char>(key));
  ASSERT_EQ(taken.size(), 52u);
  EXPECT_EQ(taken.substr(0, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(taken.back(), 'Z');
}

TEST_F(Keyboard, TheTerminalIsPolledAtMostOncePerMillisecond) {
  // Spends the poll of the current millisecond, so the thousand calls below must find nothing
  // although x is waiting.
  INKEY();
  const int polls = screen().polls();
  screen().type('x');
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(INKEY(), 0);
  EXPECT_EQ(screen().polls(), polls);
  clock().advance(1);
  EXPECT_EQ(INKEY(), 'x');
  EXPECT_EQ(screen().polls(), polls + 1);
}

TEST_F(Keyboard, KeysTypedAheadFeedTheNextRead) {
  screen().type({'y', K_ENTER});
  clock().advance(1);
  INKEY();  // brings both keys into the buffer, takes 'y'
  // Enter comes from the buffer, so the line ends at once and is empty.
  EXPECT_EQ(_ACCEPT("?"), "");
  EXPECT_EQ(LASTKEY(), K_ENTER);
  EXPECT_EQ(screen().keysLeft(), 0u);
}

// The disabled key is swallowed: INKEY goes straight to the a after it, and the line prompt
// neither ends nor stores it.
TEST_F(Keyboard, TheCancelKeyDoesNothingWhenDisabled) {
  SETCANCEL(false);
  screen().type({kCancelKey, 'a'});
  clock().advance(1);
  EXPECT_EQ(INKEY(), 'a');
  screen().type({kCancelKey, K_ENTER});
  EXPECT_EQ(_ACCEPT(""), "");
}

TEST_F(Keyboard, TheCancelKeyEndsTheProgramWhenEnabled) {
  screen().type(kCancelKey);
  const int status = rt().run([&] {
    clock().advance(1);
    INKEY();
    // Reached only if INKEY returns. The cancel key must unwind to run(), which gives the stopped
    // status.
    ADD_FAILURE() << "the program went on";
  });
  EXPECT_EQ(status, kExitStopped);
}

TEST_F(Keyboard, AcceptEchoesTheLineAndReturnsItAtEnter) {
  SETPOS(5, 0);
  screen().type("ok ");
  // Backspace removes the x from both the line and the screen, leaving "ok !". The prompt starts
  // on a new line, so it stands on row 6.
  screen().type({'x', K_BS, '!', K_ENTER});
  EXPECT_EQ(_ACCEPT(" Print screen (Press Return to quit)"), "ok !");
  EXPECT_EQ(row(6), " Print screen (Press Return to quit)ok !");
  EXPECT_EQ(LASTKEY(), K_ENTER);
}

TEST_F(Keyboard, AcceptEndsOnlyAtEnter) {
  screen().type({'o', 'k', K_ESC, K_UP, '!', K_ESC, K_ENTER});
  // Escape and Up add nothing to the line.
  EXPECT_EQ(_ACCEPT("?"), "ok!");
  EXPECT_EQ(LASTKEY(), K_ENTER);
  EXPECT_EQ(screen().keysLeft(), 0u);
}

TEST_F(Keyboard, WaitShowsItsPromptOnANewLineAndTakesOneKey) {
  SETPOS(3, 4);
  screen().type({'q', 'r'});
  _WAIT("Press any key to continue...");
  EXPECT_EQ(row(4), "Press any key to continue...");
  EXPECT_EQ(LASTKEY(), 'q');
  EXPECT_EQ(screen().keysLeft(), 1u);
}

}  // namespace
}  // namespace vorn::test

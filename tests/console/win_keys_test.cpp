// The Windows console's key events decoded to the console's key codes.
#include "runtime/platform/win_keys.h"

#include <gtest/gtest.h>

#include "runtime/base/keys.h"
#include "runtime/platform/terminal.h"

namespace vorn::platform {
namespace {

using namespace winkey;

constexpr uint32_t kNone = 0;
// AltGr looks like Alt and Ctrl held together, so the decoder has to tell it from both before it
// drops Alt keys or turns Ctrl keys into control codes.
constexpr uint32_t kAltGr = kRightAlt | kLeftCtrl;  // as Windows reports AltGr

// One event and the key it must give; the name is printed when a case fails, as the loops run all
// cases of a table through one check.
struct KeyCase {
  const char* name;
  WinKeyEvent event;
  std::optional<int> key;  // nullopt: no key for the program
};

// A key press with its virtual key, the character Windows reports with it (0 for none) and the
// modifier state. The cast keeps code page bytes such as 0x84 positive, so they compare equal to
// the expected code.
WinKeyEvent down(uint16_t vk, int ch, uint32_t state = kNone) {
  return WinKeyEvent{true, vk, static_cast<uint8_t>(ch), state};
}
// The same event as a release, which normally gives no key; the release of Alt is the exception
// tested at the end.
WinKeyEvent up(uint16_t vk, int ch, uint32_t state = kNone) {
  return WinKeyEvent{false, vk, static_cast<uint8_t>(ch), state};
}

TEST(WinKeys, DecodesTheKeysOfTheFormAndTheTypedText) {
  // For typed text the character decides: 'A' gives 'a' or 'A' as reported. For named keys the
  // virtual key decides, so Enter stays K_ENTER with '\r' or '\n', and Backspace stays K_BS with 8
  // or 127. Ctrl with a letter works even without a character: 'W' is the 23rd letter and gives
  // the same code as character 23.
  const KeyCase cases[] = {
      {"lower-case letter", down('A', 'a'), 'a'},
      {"Shift letter", down('A', 'A', kShiftPressed), 'A'},
      {"Caps Lock letter", down('Y', 'Y', kCapsLockOn), 'Y'},
      {"digit", down('7', '7'), '7'},
      {"keypad digit with Num Lock", down(kNumpad0 + 4, '4', kNumLockOn), '4'},
      {"keypad decimal point", down(kDecimal, '.', kNumLockOn), '.'},
      {"space", down(' ', ' '), ' '},
      {"minus sign", down(0xBD, '-'), '-'},
      {"byte of the code page", down(0xDE, 0x84), 0x84},
      {"character with no key code", down(0, 'x'), 'x'},
      {"AltGr character", down('Q', '@', kAltGr), '@'},
      {"Enter", down(kReturn, '\r'), K_ENTER},
      {"keypad Enter", down(kReturn, '\r', kEnhancedKey), K_ENTER},
      {"Ctrl+Enter", down(kReturn, '\n', kLeftCtrl), K_ENTER},
      {"Escape", down(kEscape, 27), K_ESC},
      {"Backspace", down(kBack, 8), K_BS},
      {"Ctrl+Backspace", down(kBack, 127, kLeftCtrl), K_BS},
      {"Delete", down(kDelete, 0, kEnhancedKey), K_DEL},
      {"keypad Delete, Num Lock off", down(kDelete, 0), K_DEL},
      {"Up", down(kUp, 0, kEnhancedKey), K_UP},
      {"Down", down(kDown, 0, kEnhancedKey), K_DOWN},
      {"Left", down(kLeft, 0, kEnhancedKey), K_LEFT},
      {"Right", down(kRight, 0, kEnhancedKey), K_RIGHT},
      {"keypad Left, Num Lock off", down(kLeft, 0), K_LEFT},
      {"Shift+keypad Left, Num Lock on", down(kLeft, 0, kShiftPressed | kNumLockOn), K_LEFT},
      {"Home", down(kHome, 0, kEnhancedKey), K_HOME},
      {"End", down(kEnd, 0, kEnhancedKey), K_END},
      {"Page Up", down(kPrior, 0, kEnhancedKey), K_PGUP},
      {"Page Down", down(kNext, 0, kEnhancedKey), K_PGDN},
      {"Tab", down(kTab, 9), K_TAB},
      {"Shift+Tab", down(kTab, 9, kShiftPressed), K_SH_TAB},
      {"Ctrl+W", down('W', 23, kLeftCtrl), K_CTRL_W},
      {"right Ctrl+W", down('W', 23, kRightCtrl), K_CTRL_W},
      {"Ctrl+W, no character given", down('W', 0, kLeftCtrl), K_CTRL_W},
      {"Ctrl+Shift+W", down('W', 23, kLeftCtrl | kShiftPressed), K_CTRL_W},
      {"Ctrl+A", down('A', 1, kLeftCtrl), 1},
      {"Ctrl+[", down(0xDB, 27, kLeftCtrl), K_ESC},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeWinKey(c.event), c.key) << c.name;
}

TEST(WinKeys, CtrlCIsTheCancelKeyWhateverTheLayoutTypes) {
  // The virtual key C with either Ctrl is enough, with or without character 3, and so is character
  // 3 without a virtual key. Ctrl+Break also carries character 3 but must give no key, so its
  // virtual key has to be looked at before the character.
  const KeyCase cases[] = {
      {"Ctrl+C", down('C', 3, kLeftCtrl), kTerminalInterruptKey},
      {"right Ctrl+C", down('C', 3, kRightCtrl), kTerminalInterruptKey},
      {"Ctrl+C, no character given", down('C', 0, kLeftCtrl), kTerminalInterruptKey},
      {"Ctrl+C with Caps Lock", down('C', 3, kLeftCtrl | kCapsLockOn), kTerminalInterruptKey},
      {"control code 3 alone", down(0, 3), kTerminalInterruptKey},
      {"Ctrl+Break", down(kCancel, 3, kLeftCtrl | kEnhancedKey), std::nullopt},
      {"C", down('C', 'c'), 'c'},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeWinKey(c.event), c.key) << c.name;
}

TEST(WinKeys, GivesNoKeyForWhatTheProgramDoesNotKnow) {
  // Several cases do carry a character and must still be dropped: Alt+Y reports 'y' and Alt+Enter
  // '\r', unlike the AltGr case above, which keeps its '@'. Ctrl also takes away the meaning of
  // Left, End and Tab. Character 127 counts only together with the Backspace key.
  const KeyCase cases[] = {
      {"key released", up('A', 'a'), std::nullopt},
      {"Enter released", up(kReturn, '\r'), std::nullopt},
      {"Shift alone", down(kShift, 0, kShiftPressed), std::nullopt},
      {"Ctrl alone", down(kControl, 0, kLeftCtrl), std::nullopt},
      {"Alt alone", down(kMenu, 0, kLeftAlt), std::nullopt},
      {"Caps Lock", down(kCapital, 0, kCapsLockOn), std::nullopt},
      {"Num Lock", down(kNumLock, 0, kNumLockOn | kEnhancedKey), std::nullopt},
      {"Scroll Lock", down(kScroll, 0, kScrollLockOn), std::nullopt},
      {"Pause", down(kPause, 0), std::nullopt},
      {"F1", down(kF1, 0), std::nullopt},
      {"Insert", down(kInsert, 0, kEnhancedKey), std::nullopt},
      {"keypad 5, Num Lock off", down(kClear, 0), std::nullopt},
      {"Alt+letter", down('Y', 'y', kLeftAlt), std::nullopt},
      {"Alt+Enter", down(kReturn, '\r', kLeftAlt), std::nullopt},
      {"Ctrl+Left", down(kLeft, 0, kLeftCtrl | kEnhancedKey), std::nullopt},
      {"Ctrl+End", down(kEnd, 0, kLeftCtrl | kEnhancedKey), std::nullopt},
      {"Alt+keypad digit, Num Lock off", down(kHome, 0, kLeftAlt), std::nullopt},
      {"Ctrl+Tab", down(kTab, 9, kLeftCtrl), std::nullopt},
      {"Ctrl+2", down('2', 0, kLeftCtrl), std::nullopt},
      {"delete character 127", down(0, 127), std::nullopt},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeWinKey(c.event), c.key) << c.name;
}

// While Alt is held, the keypad digits report no character and must give no key, or the digits
// themselves would end up in the text. The composed character arrives with the release of Alt,
// here 0x9C. The decoder gets one event per call, so that release must carry all it needs; with
// character 0 nothing was composed and there is no key.
TEST(WinKeys, TakesTheCharacterComposedWithAltAtItsRelease) {
  EXPECT_EQ(decodeWinKey(down(kNumpad0 + 1, 0, kLeftAlt | kNumLockOn)), std::nullopt);
  EXPECT_EQ(decodeWinKey(down(kNumpad0 + 5, 0, kLeftAlt | kNumLockOn)), std::nullopt);
  EXPECT_EQ(decodeWinKey(up(kMenu, 0x9C, kNumLockOn)), 0x9C);
  EXPECT_EQ(decodeWinKey(up(kMenu, 0, kNumLockOn)), std::nullopt) << "Alt released after nothing";
}

}  // namespace
}  // namespace vorn::platform

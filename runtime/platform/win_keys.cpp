#include "runtime/platform/win_keys.h"

#include "runtime/base/keys.h"
#include "runtime/platform/terminal.h"

namespace vorn::platform {

namespace {

// Ctrl+C is the cancel key; every other control code goes on as the key.
int controlCode(int code) { return code == 3 ? kTerminalInterruptKey : code; }

// The keys that move the cursor or edit, known by their key alone.
std::optional<int> editingKey(uint16_t virtualKey) {
  switch (virtualKey) {
    case winkey::kUp: return K_UP;
    case winkey::kDown: return K_DOWN;
    case winkey::kLeft: return K_LEFT;
    case winkey::kRight: return K_RIGHT;
    case winkey::kHome: return K_HOME;
    case winkey::kEnd: return K_END;
    case winkey::kPrior: return K_PGUP;
    case winkey::kNext: return K_PGDN;
    case winkey::kDelete: return K_DEL;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<int> decodeWinKey(const WinKeyEvent& event) {
  const bool alt = (event.controlState & (winkey::kLeftAlt | winkey::kRightAlt)) != 0;
  const bool ctrl = (event.controlState & (winkey::kLeftCtrl | winkey::kRightCtrl)) != 0;
  const bool shift = (event.controlState & winkey::kShiftPressed) != 0;
  const uint16_t vk = event.virtualKey;

  if (!event.keyDown) {
    // A character typed as Alt + digits on the numeric keypad comes with the release of Alt.
    if (vk == winkey::kMenu && event.ch != 0) return event.ch;
    return std::nullopt;
  }

  // The same key with Shift (the keypad's arrows with Num Lock on) still moves;
  // with Ctrl or Alt it is a combination the program does not know.
  if (std::optional<int> key = editingKey(vk)) {
    if (ctrl || alt) return std::nullopt;
    return key;
  }
  switch (vk) {
    case winkey::kTab:
      if (ctrl || alt) return std::nullopt;
      return shift ? K_SH_TAB : K_TAB;
    case winkey::kReturn:  // either Enter key; Ctrl+Enter as well
      if (alt) return std::nullopt;
      return K_ENTER;
    case winkey::kEscape: return K_ESC;
    case winkey::kBack:
      if (alt) return std::nullopt;
      return K_BS;
    case winkey::kCancel:  // Ctrl+Break reaches the program as a termination request, not as a key
      return std::nullopt;
    default: break;
  }

  // Ctrl + letter gives the letter's control code whatever character the
  // keyboard layout puts on that key (Ctrl+W: 23, Ctrl+C: the cancel key).
  if (ctrl && !alt && vk >= 'A' && vk <= 'Z') return controlCode(vk - 'A' + 1);

  if (event.ch >= 32 && event.ch != 127) {
    // AltGr (Ctrl and Alt together) types characters; Alt alone makes a combination.
    if (alt && !ctrl) return std::nullopt;
    return event.ch;
  }
  if (event.ch != 0 && event.ch != 127 && !alt) return controlCode(event.ch);  // Ctrl+[ and the like
  return std::nullopt;  // function keys, Insert, modifiers alone, ...
}

}  // namespace vorn::platform

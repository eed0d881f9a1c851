// One key event of the Windows console (what ReadConsoleInput reports in a
// KEY_EVENT_RECORD) decoded to the console's key codes. Pure: no console and no
// windows.h here, so the decoding is tested on every system. The constants
// carry the Win32 values; the console backend checks them against windows.h.
#pragma once

#include <cstdint>
#include <optional>

namespace vorn::platform {

namespace winkey {

// Virtual key codes.
inline constexpr uint16_t kBack = 0x08;
inline constexpr uint16_t kTab = 0x09;
inline constexpr uint16_t kClear = 0x0C;
inline constexpr uint16_t kReturn = 0x0D;
inline constexpr uint16_t kShift = 0x10;
inline constexpr uint16_t kControl = 0x11;
inline constexpr uint16_t kMenu = 0x12;  // Alt
inline constexpr uint16_t kPause = 0x13;
inline constexpr uint16_t kCapital = 0x14;
inline constexpr uint16_t kEscape = 0x1B;
inline constexpr uint16_t kPrior = 0x21;  // Page Up
inline constexpr uint16_t kNext = 0x22;   // Page Down
inline constexpr uint16_t kEnd = 0x23;
inline constexpr uint16_t kHome = 0x24;
inline constexpr uint16_t kLeft = 0x25;
inline constexpr uint16_t kUp = 0x26;
inline constexpr uint16_t kRight = 0x27;
inline constexpr uint16_t kDown = 0x28;
inline constexpr uint16_t kInsert = 0x2D;
inline constexpr uint16_t kDelete = 0x2E;
inline constexpr uint16_t kCancel = 0x03;  // Ctrl+Break
inline constexpr uint16_t kNumpad0 = 0x60;
inline constexpr uint16_t kDecimal = 0x6E;
inline constexpr uint16_t kF1 = 0x70;
inline constexpr uint16_t kNumLock = 0x90;
inline constexpr uint16_t kScroll = 0x91;

// Control key state bits.
inline constexpr uint32_t kRightAlt = 0x0001;
inline constexpr uint32_t kLeftAlt = 0x0002;
inline constexpr uint32_t kRightCtrl = 0x0004;
inline constexpr uint32_t kLeftCtrl = 0x0008;
inline constexpr uint32_t kShiftPressed = 0x0010;
inline constexpr uint32_t kNumLockOn = 0x0020;
inline constexpr uint32_t kScrollLockOn = 0x0040;
inline constexpr uint32_t kCapsLockOn = 0x0080;
inline constexpr uint32_t kEnhancedKey = 0x0100;

}  // namespace winkey

struct WinKeyEvent {
  bool keyDown = true;
  uint16_t virtualKey = 0;
  // The character in the console's input code page (0: the key makes none).
  uint8_t ch = 0;
  uint32_t controlState = 0;
};

// The console's key code for the event (Ctrl+C: kTerminalInterruptKey), or
// nullopt when the event is no key the program knows: a key released, a
// modifier alone, a function key, an Alt combination.
std::optional<int> decodeWinKey(const WinKeyEvent& event);

}  // namespace vorn::platform

/*
 * Shows a modal message box and returns the number of the button chosen. The text is split and
 * wrapped into lines, the layout is worked out once from those lines, the buttons and the screen
 * size, and the key loop then redraws the whole box from that layout before each wait. Only the
 * selected button changes between drawings. The box is drawn over the console's own grid, so the
 * grid is saved before the first drawing and put back at the end. The one-line form of the text is
 * made separately and needs no screen.
 */
#include "runtime/console/alert.h"

#include <algorithm>

#include "runtime/base/ascii.h"
#include "runtime/base/keys.h"
#include "runtime/base/text.h"
#include "runtime/console/console.h"

namespace vorn {

namespace {

constexpr const char* kAcknowledge = "Ok";
constexpr int kButtonGap = 2;

void wrapLine(std::string_view line, size_t width, std::vector<std::string>& out) {
  while (line.size() > width) {
    // The search starts at index `width`, one past the last column, so a word that exactly fills
    // the line stays whole: "hello world" at width 5 finds the blank at 5 and gives "hello" and
    // "world".
    size_t cut = line.rfind(' ', width);
    size_t next = cut + 1;
    if (cut == std::string_view::npos || cut == 0) {
      cut = width;  // one word wider than the box: cut it
      next = width;
    }
    out.push_back(TRIM(line.substr(0, cut)));
    line.remove_prefix(next);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  // Pushed even when empty, so "a;;b" keeps a blank line between its two texts.
  out.push_back(TRIM(line));
}

// " label " as drawn on a button.
std::string buttonText(const std::string& label) { return " " + label + " "; }

}  // namespace

std::vector<std::string> wrapAlertText(std::string_view text, int width) {
  std::vector<std::string> lines;
  // At least 1: with a width of 0 wrapLine would cut nothing off and never end.
  const size_t w = static_cast<size_t>(std::max(width, 1));
  for (;;) {
    const size_t semi = text.find(';');
    wrapLine(text.substr(0, semi), w, lines);
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return lines;
}

std::string alertAsOneLine(std::string_view text) {
  std::string out;
  for (;;) {
    const size_t semi = text.find(';');
    const std::string part = ALLTRIM(text.substr(0, semi));
    // Empty parts are skipped, so blank lines in the box leave no double blanks or stray stops
    // here.
    if (!part.empty()) {
      if (!out.empty()) {
        const bool stops = std::string_view(".!?:,").find(out.back()) != std::string_view::npos;
        const bool opens = part.front() >= 'A' && part.front() <= 'Z';
        out += !stops && opens ? ". " : " ";
      }
      out += part;
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return out;
}

AlertLayout layoutAlert(std::string_view text, const std::vector<std::string>& options, int rows, int cols) {
  AlertLayout layout;
  // Border and one blank of margin on each side.
  const int maxInner = std::max(cols - 4, 1);
  layout.lines = wrapAlertText(text, maxInner);
  layout.buttons = options.empty() ? std::vector<std::string>{kAcknowledge} : options;
  for (std::string& b : layout.buttons) {
    // The 2 are the blanks buttonText puts around the label.
    if (static_cast<int>(b.size()) + 2 > maxInner) b.resize(std::max(maxInner - 2, 1));
  }

  int buttonsWidth = 0;
  for (const std::string& b : layout.buttons) buttonsWidth += static_cast<int>(buttonText(b).size());
  buttonsWidth += kButtonGap * (static_cast<int>(layout.buttons.size()) - 1);
  buttonsWidth = std::min(buttonsWidth, maxInner);

  // Border, text lines, a blank line, the buttons, border.
  const int maxLines = std::max(rows - 4, 1);
  if (static_cast<int>(layout.lines.size()) > maxLines) layout.lines.resize(maxLines);
  int inner = buttonsWidth;
  for (const std::string& l : layout.lines) inner = std::max(inner, static_cast<int>(l.size()));
  // On 25 x 80, one line of 20 characters with the "Ok" button (4 wide) gives width 24, height 5,
  // top 10, left 28, button row 13 and button column 38.
  layout.width = std::min(inner + 4, cols);
  layout.height = std::min(static_cast<int>(layout.lines.size()) + 4, rows);
  layout.top = (rows - layout.height) / 2;
  layout.left = (cols - layout.width) / 2;
  layout.buttonRow = layout.top + layout.height - 2;

  int col = layout.left + (layout.width - buttonsWidth) / 2;
  for (const std::string& b : layout.buttons) {
    layout.buttonCols.push_back(col);
    col += static_cast<int>(buttonText(b).size()) + kButtonGap;
  }
  return layout;
}

namespace {

void drawAlert(ScreenGrid& screen, const AlertLayout& l, size_t selected) {
  const int right = l.left + l.width - 1;
  const int bottom = l.top + l.height - 1;
  screen.clear(l.top, l.left, bottom, right);
  const std::string edge = "+" + std::string(std::max(l.width - 2, 0), '-') + "+";
  screen.put(l.top, l.left, edge);
  screen.put(bottom, l.left, edge);
  for (int r = l.top + 1; r < bottom; ++r) {
    screen.put(r, l.left, "|");
    screen.put(r, right, "|");
  }
  const int innerWidth = l.width - 4;
  for (size_t i = 0; i < l.lines.size(); ++i) {
    const int pad = (innerWidth - static_cast<int>(l.lines[i].size())) / 2;
    screen.put(l.top + 1 + static_cast<int>(i), l.left + 2 + std::max(pad, 0), l.lines[i]);
  }
  for (size_t i = 0; i < l.buttons.size(); ++i) {
    screen.put(l.buttonRow, l.buttonCols[i], buttonText(l.buttons[i]),
               i == selected ? Attr::Reverse : Attr::Normal);
  }
  // One past the button's start, on the first letter of its label.
  screen.setCursor(l.buttonRow, l.buttonCols[selected] + 1);
}

}  // namespace

int runAlert(Console& console, std::string_view text, const std::vector<std::string>& options) {
  ScreenGrid& screen = console.screen();
  const ScreenGrid::Snapshot under = screen.save();
  const AlertLayout layout = layoutAlert(text, options, screen.rows(), screen.cols());
  // Never 0, since layoutAlert puts in a button when there are no options; count - 1 below relies
  // on it.
  const size_t count = layout.buttons.size();

  size_t selected = 0;
  // -1 keeps the box open; 0 is Escape, and buttons count from 1.
  int choice = -1;
  while (choice < 0) {
    drawAlert(screen, layout, selected);
    const int key = console.waitKey(false);
    switch (key) {
      case K_ESC: choice = 0; break;
      case K_ENTER: choice = static_cast<int>(selected) + 1; break;
      case K_LEFT:
      case K_SH_TAB:
        if (selected > 0) --selected;
        break;
      case K_RIGHT:
      case K_TAB:
        if (selected + 1 < count) ++selected;
        break;
      case K_HOME: selected = 0; break;
      case K_END: selected = count - 1; break;
      default:
        if (key > ' ' && key < 256) {
          for (size_t i = 0; i < count; ++i) {
            // The first match wins, so of two options with the same initial the later one is
            // reached only with the movement keys. Case is ignored.
            if (!layout.buttons[i].empty() && asciiUpper(layout.buttons[i][0]) == asciiUpper(static_cast<char>(key))) {
              choice = static_cast<int>(i) + 1;
              break;
            }
          }
        }
        break;
    }
  }
  screen.restore(under);
  // Restoring changes only the grid; this draws it at once, so the box does not linger while the
  // program works on.
  console.flush();
  return choice;
}

}  // namespace vorn

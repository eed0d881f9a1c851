// ALERT(): a modal box in the middle of the screen with a text (";" breaks
// lines; a line wider than the screen is wrapped at blanks, or cut where it has
// none) and a row of buttons. Left and Right move between the buttons, Enter
// chooses, the first letter of an option chooses it, Escape gives 0. Without
// options there is one button, "Ok". The screen under the box comes back when
// it closes. The keys it takes do not change LASTKEY().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

class Console;

struct AlertLayout {
  std::vector<std::string> lines;    // the text lines, wrapped
  std::vector<std::string> buttons;  // the option labels
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  int buttonRow = 0;
  std::vector<int> buttonCols;  // screen column of each button (its first character)
};

// The box for a screen of rows x cols. Lines that do not fit the screen's height
// are dropped from the end (the box never leaves the screen).
AlertLayout layoutAlert(std::string_view text, const std::vector<std::string>& options, int rows, int cols);

// Text split at ";" and wrapped to `width` columns.
std::vector<std::string> wrapAlertText(std::string_view text, int width);

// The alert's text as one line of prose, for a reader without the box (a run
// without a screen, the kept report): its lines joined by a blank, where a
// line that ends without a stop, colon or comma is followed by one that opens
// with a capital, by ". " ("File: repcus.ntx. Nothing has been changed").
std::string alertAsOneLine(std::string_view text);

int runAlert(Console& console, std::string_view text, const std::vector<std::string>& options);

}  // namespace vorn

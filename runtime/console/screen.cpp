/*
 * Holds a text screen in memory and records what a backend has to redraw. Changes to cells are
 * clipped to the grid and flag their rows through touch(); the backend draws the flagged rows and
 * then calls markDrawn(). Cursor changes set only anyChange_, as no row's cells differ.
 */
#include "runtime/console/screen.h"

#include <algorithm>

namespace vorn {

ScreenGrid::ScreenGrid(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      text_(rows_, std::string(cols_, ' ')),
      attrs_(rows_, std::vector<uint8_t>(cols_, 0)),
      changed_(rows_, true) {}

void ScreenGrid::setCursor(int row, int col) {
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::clamp(col, 0, cols_);
  anyChange_ = true;
}

void ScreenGrid::setCursorVisible(bool visible) {
  cursorVisible_ = visible;
  anyChange_ = true;
}

void ScreenGrid::put(int row, int col, std::string_view text, Attr attr) {
  if (row < 0 || row >= rows_ || col >= cols_) return;
  if (col < 0) {
    // Text starting left of the grid loses its hidden part: "abcde" at column -3 puts "de" at
    // column 0.
    if (static_cast<size_t>(-col) >= text.size()) return;
    text.remove_prefix(-col);
    col = 0;
  }
  const size_t n = std::min(text.size(), static_cast<size_t>(cols_ - col));
  if (n == 0) return;
  text_[row].replace(col, n, text.substr(0, n));
  std::fill_n(attrs_[row].begin() + col, n, static_cast<uint8_t>(attr));
  touch(row);
}

void ScreenGrid::write(std::string_view text, Attr attr) {
  put(row_, col_, text, attr);
  // The cap keeps the cast within int; setCursor() then stops at cols_: 5 bytes from column 78 of
  // 80 end at 80.
  setCursor(row_, col_ + static_cast<int>(std::min<size_t>(text.size(), cols_)));
}

void ScreenGrid::clear(int top, int left, int bottom, int right) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  left = std::max(left, 0);
  right = std::min(right, cols_ - 1);
  // Without this, std::fill could get its ends reversed.
  if (left > right) return;
  for (int r = top; r <= bottom; ++r) {
    std::fill(text_[r].begin() + left, text_[r].begin() + right + 1, ' ');
    std::fill(attrs_[r].begin() + left, attrs_[r].begin() + right + 1, 0);
    touch(r);
  }
}

void ScreenGrid::scrollUp() {
  std::rotate(text_.begin(), text_.begin() + 1, text_.end());
  std::rotate(attrs_.begin(), attrs_.begin() + 1, attrs_.end());
  text_.back().assign(cols_, ' ');
  attrs_.back().assign(cols_, 0);
  markAllChanged();
}

void ScreenGrid::touch(int row) {
  changed_[row] = true;
  anyChange_ = true;
}

void ScreenGrid::markDrawn() {
  std::fill(changed_.begin(), changed_.end(), false);
  anyChange_ = false;
}

void ScreenGrid::markAllChanged() {
  std::fill(changed_.begin(), changed_.end(), true);
  anyChange_ = true;
}

ScreenGrid::Snapshot ScreenGrid::save() const { return {text_, attrs_, row_, col_, cursorVisible_}; }

// The snapshot must come from a grid of this size: rows_ and cols_ are not restored with it.
void ScreenGrid::restore(const Snapshot& snapshot) {
  text_ = snapshot.text;
  attrs_ = snapshot.attrs;
  row_ = snapshot.row;
  col_ = snapshot.col;
  cursorVisible_ = snapshot.cursorVisible;
  markAllChanged();
}

}  // namespace vorn

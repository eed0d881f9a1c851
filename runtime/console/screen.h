// The text screen as the program sees it: rows of bytes with an attribute per
// cell, and the cursor. Every output operation changes the grid; a backend draws
// it. The grid keeps the bytes exactly as written (table text may hold any
// byte); only the drawing shows unprintable bytes as a placeholder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

enum class Attr : uint8_t { Normal = 0, Reverse = 1 };

class ScreenGrid {
 public:
  ScreenGrid(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // The cursor: row 0..rows-1, column 0..cols (cols: just past the right edge,
  // where output that ended on the last column leaves it).
  int row() const { return row_; }
  int col() const { return col_; }
  void setCursor(int row, int col);
  bool cursorVisible() const { return cursorVisible_; }
  void setCursorVisible(bool visible);

  // Writes at the cursor and leaves the cursor after the text. Text past the
  // right edge is dropped: a line never wraps.
  void write(std::string_view text, Attr attr = Attr::Normal);
  // Writes at (row, col) without moving the cursor; clipped like write().
  void put(int row, int col, std::string_view text, Attr attr = Attr::Normal);
  // Blanks rows top..bottom from column left to column right (inclusive).
  void clear(int top, int left, int bottom, int right);
  void clearAll() { clear(0, 0, rows_ - 1, cols_ - 1); }
  // Moves every row up by one; the bottom row comes in blank.
  void scrollUp();

  // The bytes of a row, exactly as written, blanks where nothing was.
  const std::string& text(int row) const { return text_[row]; }
  Attr attr(int row, int col) const { return static_cast<Attr>(attrs_[row][col]); }
  const std::vector<uint8_t>& attrs(int row) const { return attrs_[row]; }

  // For the backend: which rows changed since it last drew them.
  bool rowChanged(int row) const { return changed_[row]; }
  bool anyChange() const { return anyChange_; }
  void markDrawn();
  void markAllChanged();

  // The whole screen and cursor, to put back what a box covered.
  struct Snapshot {
    std::vector<std::string> text;
    std::vector<std::vector<uint8_t>> attrs;
    int row = 0;
    int col = 0;
    bool cursorVisible = true;
  };
  Snapshot save() const;
  void restore(const Snapshot& snapshot);

 private:
  void touch(int row);

  int rows_;
  int cols_;
  int row_ = 0;
  int col_ = 0;
  bool cursorVisible_ = true;
  std::vector<std::string> text_;
  std::vector<std::vector<uint8_t>> attrs_;
  std::vector<bool> changed_;
  bool anyChange_ = true;
};

}  // namespace vorn

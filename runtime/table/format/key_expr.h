// Index key expressions: compiled once against a table's fields, evaluated on
// record bytes for every key the index needs.
//
// Understood: field names (any case, optionally `alias->name` or `FIELD->name`),
// character and number literals, `+` joining texts, and STR(n), STR(n, w),
// STR(n, w, d), DTOS(d), UPPER(c), SUBSTR(c, start[, count]), LEFT(c, n),
// RIGHT(c, n), TRIM/RTRIM/LTRIM/ALLTRIM(c). The result must be character.
// Numeric arguments other than STR's first are number literals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/format/field.h"

namespace vorn {

class KeyExpr {
 public:
  struct Node;  // a compiled character expression

  // The longest expression text an NTX header can hold; longer ones are refused.
  static constexpr size_t kMaxTextLength = 255;

  // Compiles `text`. Throws RuntimeError BadKey naming the expression when it is
  // outside what is understood (the caller fills in the file).
  static KeyExpr compile(std::string_view text, const std::vector<FieldDesc>& fields, std::string_view alias);

  KeyExpr(KeyExpr&&) noexcept;
  KeyExpr& operator=(KeyExpr&&) noexcept;
  ~KeyExpr();

  const std::string& text() const { return text_; }
  // The longest text the expression can give (its width when nothing in it trims).
  size_t length() const { return length_; }
  // The length of the text the expression gives for a record of blanks.
  size_t blankLength() const { return blankLength_; }

  // Appends the expression's text for the record (record points at the deletion flag).
  void append(const uint8_t* record, std::string& out) const;
  // The key: the text padded with blanks or cut to `size`.
  std::string key(const uint8_t* record, size_t size) const;

 private:
  KeyExpr() = default;
  std::string text_;
  std::unique_ptr<const Node> root_;
  size_t length_ = 0;
  size_t blankLength_ = 0;
};

}  // namespace vorn

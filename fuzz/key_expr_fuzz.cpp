// The key-expression parser over any text: the expression is the input up to
// the first newline, the record the bytes after it. Refusals are BadKey errors.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/table/format/field.h"
#include "runtime/table/format/key_expr.h"

using namespace vorn;

namespace {

// The last number of an entry is the previous entry's last number plus its width, as in 1 + 5 = 6
// and 6 + 10 = 16, so a change of width moves every entry after it.
const std::vector<FieldDesc>& fields() {
  static const std::vector<FieldDesc> f{{"CUS", 'N', 5, 0, 1},   {"CODE", 'C', 10, 0, 6},  {"JCUS", 'N', 6, 0, 16},
                                        {"DATE", 'D', 8, 0, 22}, {"NAME", 'C', 20, 0, 30}, {"BAL", 'N', 10, 2, 50},
                                        {"OK", 'L', 1, 0, 60}};
  return f;
}
// The last field starts at 60 and is one byte wide, so the record ends at 61; a field added there
// must raise this too.
constexpr size_t kRecordLength = 61;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const char* newline = static_cast<const char*>(std::memchr(text, '\n', size));
  const size_t textSize = newline ? static_cast<size_t>(newline - text) : size;
  std::vector<uint8_t> record(kRecordLength, ' ');
  if (newline) {
    const size_t rest = size - textSize - 1;
    // A short tail leaves blanks behind it and a long one is cut at 61 bytes: "CUS\n12" has size 6
    // and textSize 3, so 2 bytes are copied.
    std::memcpy(record.data(), data + textSize + 1, std::min(rest, kRecordLength));
  }
  try {
    KeyExpr expr = KeyExpr::compile(std::string_view(text, textSize), fields(), "cjournal");
    (void)expr.key(record.data(), 40);
    std::string out;
    expr.append(record.data(), out);
  } catch (const RuntimeError&) {
  }
  return 0;
}

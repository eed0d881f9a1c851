#include "runtime/platform/text_file.h"

namespace vorn::platform {

// Notepad and the other Windows readers of a log want CR LF.
std::string withSystemLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace vorn::platform

#include "runtime/base/text.h"

#include "runtime/base/ascii.h"

namespace vorn {

std::string TRIM(std::string_view text) { return std::string(withoutTrailingBlanks(text)); }

std::string LTRIM(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string ALLTRIM(std::string_view text) { return LTRIM(TRIM(text)); }

std::string UPPER(std::string_view text) { return asciiUpper(text); }

std::string CHR(int code) { return std::string(1, static_cast<char>(static_cast<unsigned char>(code & 0xFF))); }

}  // namespace vorn

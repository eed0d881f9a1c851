/*
 * Gives the character functions as owning strings; the three trims differ only in the end they
 * name and take off blanks, not tabs.
 */
#include "runtime/base/text.h"

#include "runtime/base/ascii.h"

namespace vorn {

std::string TRIM(std::string_view text) { return std::string(trimmed(text, TrimEnd::Right)); }

std::string LTRIM(std::string_view text) { return std::string(trimmed(text, TrimEnd::Left)); }

std::string ALLTRIM(std::string_view text) { return std::string(trimmed(text, TrimEnd::Both)); }

std::string UPPER(std::string_view text) { return asciiUpper(text); }

// Only the low eight bits count: CHR(321) equals CHR(65).
std::string CHR(int code) { return std::string(1, static_cast<char>(static_cast<unsigned char>(code & 0xFF))); }

}  // namespace vorn

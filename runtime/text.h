// The character functions of the runtime.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

std::string TRIM(std::string_view text);   // trailing blanks removed (RTRIM)
std::string LTRIM(std::string_view text);
std::string ALLTRIM(std::string_view text);
std::string UPPER(std::string_view text);
std::string CHR(int code);

}  // namespace vorn

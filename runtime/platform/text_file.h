// Text files the program writes for people to read (the error log): their
// lines end as the system's own text files' lines do.
#pragma once

#include <string>
#include <string_view>

namespace vorn::platform {

// `text`, whose lines end in "\n", with the system's line ends.
std::string withSystemLineEnds(std::string_view text);

}  // namespace vorn::platform

// Text files the program writes for people to read (the error log): their
// lines end as the system's own text files' lines do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

// `text`, whose lines end in "\n", with the system's line ends.
std::string withSystemLineEnds(std::string_view text);

// Appends `text` (lines ending in "\n") to the file at `path`, made when it is
// not there, with the system's line ends. A write that fails leaves the file as
// it was (one made for it goes again); the reason, in words, when it fails.
std::optional<std::string> appendText(std::string_view path, std::string_view text);

}  // namespace vorn::platform

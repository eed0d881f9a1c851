/*
 * Hands back an owned copy unchanged: POSIX lines already end in "\n".
 */
#include "runtime/platform/text_file.h"

namespace vorn::platform {

std::string withSystemLineEnds(std::string_view text) { return std::string(text); }

}  // namespace vorn::platform

#include "runtime/platform/arguments.h"

#include "runtime/platform/wide_text_win.h"

// The C runtime's own split of the command line, in wide characters: the same
// rules for quotes and backslashes as main's arguments. Exported by every
// msvcrt.dll since Windows NT; the mingw headers do not declare it.
struct VornStartupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob, VornStartupInfo* info);

namespace vorn::platform {

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  VornStartupInfo info{0};
  if (__wgetmainargs(&count, &wide, &env, 0, &info) != 0 || wide == nullptr || count != argc)
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8Text(wide[i]));
  return arguments;
}

}  // namespace vorn::platform

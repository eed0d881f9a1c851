// The program's command line as UTF-8 text, the form every file name takes in
// the program (path.h).
#pragma once

#include <string>
#include <vector>

namespace vorn::platform {

// The arguments after the program's name. On Linux main's own; on Windows read
// again in wide characters, since main's are in the ANSI code page, which has
// no room for most names outside it (a folder "Łódź" on a Western machine).
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace vorn::platform

// vorn-check DIR: checks every table and index file of a Talvik data directory;
// prints one line per problem. Exit status 0 when sound, 1 with problems, 2 on bad use.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/lib/check.h"

int main(int argc, char** argv) {
  vorn::tools::CheckOptions options;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-values") {
      options.values = false;
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      dir.clear();
      break;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: vorn-check DIR [--no-values]\n");
    return 2;
  }
  std::vector<std::string> problems = vorn::tools::checkDirectory(dir, options);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty()) std::printf("%s: sound\n", dir.c_str());
  return problems.empty() ? 0 : 1;
}

// vorn-check DIR: checks every table and index file of a Talvik data directory;
// prints one line per problem. Exit status 0 when sound, 1 with problems (a
// directory without the retail system's tables among them), 2 on bad use.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/arguments.h"
#include "tools/lib/check.h"

namespace {

constexpr const char* kUsage =
    "usage: vorn-check DIR [--no-values]\n"
    "\n"
    "Checks a Talvik data directory as any reader of the retail system's files\n"
    "needs it: that it holds customer.dbf, imerch.dbf and istock.dbf; every\n"
    "table's header, record count and field values; every index of the Talvik\n"
    "layouts against its table. Prints one line per problem, or \"DIR: sound\".\n"
    "\n"
    "  --no-values  do not decode every field of every record\n"
    "  --help       show this text and exit\n"
    "\n"
    "Exit status: 0 sound, 1 problems found, 2 bad use.\n";

}  // namespace

int main(int argc, char** rawArgv) {
  vorn::tools::CheckOptions options;
  std::string dir;
  bool bad = false;
  // UTF-8 text, as the program holds every file name.
  const std::vector<std::string> argv = vorn::platform::programArguments(argc, rawArgv);
  argc = static_cast<int>(argv.size()) + 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i - 1];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--no-values") {
      options.values = false;
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      bad = true;
    }
  }
  if (bad || dir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::string> problems;
  const std::vector<std::string> missing = vorn::tools::missingDataTables(dir);
  if (!missing.empty()) {
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) names += (i == 0 ? "" : ", ") + missing[i];
    problems.push_back(dir + ": not a Talvik data directory: " + names + " missing");
  }
  for (std::string& p : vorn::tools::checkDirectory(dir, options)) problems.push_back(std::move(p));
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty()) std::printf("%s: sound\n", dir.c_str());
  return problems.empty() ? 0 : 1;
}

// vorn: removes a closed branch's data from the Talvik tables in the current
// directory. Without arguments it starts the run; --help and --version only
// print, without touching the terminal or any file.
#include <cstdio>
#include <string_view>

#include "app/run.h"
#include "runtime/rt.h"

namespace {

constexpr const char* kUsage =
    "Usage: vorn [--help | --version]\n"
    "\n"
    "Removes one closed branch's data from the Talvik retail tables in the current\n"
    "directory: writes off its merchandise and standard stock through the inventory\n"
    "journal, transfers out its customers' balances through the cash journal,\n"
    "cancels their repairs, closes their appros and marks their instalments paid,\n"
    "then shows a deletion report. Run it after business hours in the default\n"
    "Talvik data directory; it needs exclusive use of the tables and the terminal.\n"
    "An interrupted run may be started again: it continues where it stopped.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  normal end, or the operator left the parameters screen\n"
    "  1  a runtime error: the error handler ended the program\n"
    "  2  the run stopped itself: data files missing, a table held by another\n"
    "     program, or the run was interrupted\n"
    "  3  cannot start: no terminal, a terminal type it cannot drive, screen too\n"
    "     small, or bad arguments\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return vorn::runProgram(vorn::MAIN);

  const std::string_view arg = argv[1];
  if (argc == 2 && arg == "--help") {
    std::fputs(kUsage, stdout);
    return vorn::kExitNormal;
  }
  if (argc == 2 && arg == "--version") {
    std::fputs("vorn " VORN_VERSION "\n", stdout);
    return vorn::kExitNormal;
  }
  const bool known = arg == "--help" || arg == "--version";
  std::fprintf(stderr, "vorn: unexpected argument '%s'\n\n", known ? argv[2] : argv[1]);
  std::fputs(kUsage, stderr);
  return vorn::kExitCannotStart;
}

// vorn: removes a closed branch's data from the Talvik tables in the current
// directory. Without arguments, or with the run's options, it starts the run on
// the screen; with the screen's answers as options (--branch ... --yes), the run
// without a screen. --restore DIR puts a backup back, without a screen. --help
// and --version only print. A refused command line touches neither the
// terminal nor any file.
#include <cstdio>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/restore.h"
#include "app/run.h"
#include "runtime/platform/arguments.h"
#include "runtime/platform/file.h"
#include "runtime/rt.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = vorn::platform::programArguments(argc, argv);
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  vorn::CommandLine line = vorn::parseCommandLine(args);
  // -C DATADIR: the data directory becomes the current one; the backup, the
  // report and the backup to restore are taken from where vorn was started.
  const bool acts = line.action == vorn::CommandLine::Action::Run ||
                    line.action == vorn::CommandLine::Action::Unconfirmed ||
                    line.action == vorn::CommandLine::Action::Restore;
  if (acts && !line.dataDir.empty()) {
    line.options.backupDir = vorn::platform::absolutePath(line.options.backupDir);
    line.options.reportFile = vorn::platform::absolutePath(line.options.reportFile);
    line.restoreDir = vorn::platform::absolutePath(line.restoreDir);
    if (std::optional<std::string> why = vorn::platform::changeDirectory(line.dataDir)) {
      std::fprintf(stderr, "vorn: the data directory '%s' cannot be used: %s\n", line.dataDir.c_str(), why->c_str());
      return vorn::kExitStopped;
    }
  }
  if (line.action == vorn::CommandLine::Action::Run || line.action == vorn::CommandLine::Action::Unconfirmed) {
    if (std::string why = vorn::checkOptionPaths(line.options); !why.empty()) {
      std::fprintf(stderr, "vorn: %s\n", why.c_str());
      return vorn::kExitCannotStart;
    }
  }
  switch (line.action) {
    case vorn::CommandLine::Action::Help:
      std::fputs(vorn::kUsage, stdout);
      return vorn::kExitNormal;
    case vorn::CommandLine::Action::Version:
      std::fputs("vorn " VORN_VERSION "\n", stdout);
      return vorn::kExitNormal;
    case vorn::CommandLine::Action::Refuse:
      // The reason, and where the options are: on a console of 25 rows the
      // whole usage would scroll the reason away.
      std::fprintf(stderr, "vorn: %s\n%s", line.refusal.c_str(), vorn::kHelpPointer);
      return vorn::kExitCannotStart;
    case vorn::CommandLine::Action::Unconfirmed:
      std::fputs(vorn::DESCRIBEANSWERS(*line.options.answers).c_str(), stdout);
      std::fputs("vorn: nothing was done: give --yes to run it\n", stderr);
      return vorn::kExitCannotStart;
    case vorn::CommandLine::Action::Restore: return vorn::RESTOREBACKUP(line.restoreDir, std::cout, std::cerr);
    case vorn::CommandLine::Action::Run: break;
  }
  if (line.options.answers) return vorn::runProgramWithoutScreen([&line] { vorn::ext::MAINWITH(line.options); });
  return vorn::runProgram([&line] { vorn::ext::MAINWITH(line.options); });
}

// The command line: the run's options and the other things vorn can be asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// What the operator asked for on the command line, beyond the run itself.
struct RunOptions {
  bool preview = false;    // --preview: the whole run on private copies, no file changes
  std::string backupDir;   // --backup DIR: every file the run opens copied there first; empty: none
  std::string reportFile;  // --report FILE: the report appended there as text; empty: none
};

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  RunOptions options;
  std::string refusal;  // Refuse: what is wrong, one line
};

// Reads the arguments after the program's name. Nothing is touched: a refusal
// only says what is wrong.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);

// Refusals that need a look at the file system, made before the terminal or any
// file is touched: a backup directory that exists and is not an empty directory,
// a report file that cannot be written. Empty when none.
std::string checkOptionPaths(const RunOptions& options);

// The usage text of --help.
extern const char* const kUsage;

}  // namespace vorn

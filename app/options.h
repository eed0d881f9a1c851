// The command line: the run's options and the other things vorn can be asked for.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// The operator's choices: on the parameters screen, or given as options
// (--branch and the options taken with it), each checked as the screen checks
// it. A run with them given needs no screen: it takes them as confirmed. On the
// command line cBranch is one letter of the branch codes, upper case; lNegs is
// --negative-stock (only un-expense negative standard stock); nBin2Keep --bin
// (0 to 999, 0 keeps nothing); nXchnge --rate (IsExchangeRate, at most three
// decimals); the five switches --remove's kinds (without it all five, as on the
// screen).
// The exchange rate's one rule, on the screen and on the command line: 0.001
// to 999.999 (the field's picture "999.999" holds at most three decimals). A
// rate of 0 would write every dollar-priced item off at cost 0.
inline constexpr double kLowestRate = 0.001;
inline constexpr double kHighestRate = 999.999;
// Compared in thousandths: the rate's text read back is not always the nearest
// double to the bound's.
inline bool IsExchangeRate(double rate) {
  const double thousandths = std::round(rate * 1000);
  return thousandths >= std::round(kLowestRate * 1000) && thousandths <= std::round(kHighestRate * 1000);
}

struct RunParameters {
  std::string cBranch = " ";
  bool lNegs = false;
  double nBin2Keep = 0;
  double nXchnge = 1;
  bool lMerch = true;
  bool lStock = true;
  bool lCus = true;
  bool lRep = true;
  bool lAppro = true;
  bool lOk = false;
};

// What the operator asked for on the command line, beyond the run itself.
struct RunOptions {
  bool preview = false;    // --preview: the whole run on private copies, no file changes
  std::string backupDir;   // --backup DIR: every file the run opens copied there first; empty: none
  std::string reportFile;  // --report FILE: the report appended there as text; empty: none
  std::optional<RunParameters> answers;  // --branch ...: the run without a screen
};

struct CommandLine {
  // Unconfirmed: answers without --yes; nothing runs, what would run is told (DESCRIBEANSWERS).
  // Restore: --restore DIR, which stands alone: the backup in DIR put back (RESTOREBACKUP).
  enum class Action { Run, Help, Version, Refuse, Unconfirmed, Restore };
  Action action = Action::Run;
  RunOptions options;
  std::string restoreDir;  // Restore: the backup's directory
  std::string dataDir;     // -C DATADIR: the data directory to work in; empty: the current one
  std::string refusal;     // Refuse: what is wrong, one line
};

// Reads the arguments after the program's name. Nothing is touched: a refusal
// only says what is wrong.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);

// Refusals that need a look at the file system, made before the terminal or any
// file is touched: a backup directory that exists and is not an empty directory,
// a report file that cannot be written. Empty when none.
std::string checkOptionPaths(const RunOptions& options);

// What a run with these answers would do, in a few lines (for answers given without --yes).
std::string DESCRIBEANSWERS(const RunParameters& answers);

// The usage text of --help.
extern const char* const kUsage;
// The line under a refusal of the command line, pointing at --help.
extern const char* const kHelpPointer;

}  // namespace vorn

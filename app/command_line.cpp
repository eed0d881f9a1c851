// The command line of vorn: --help, --version, and the run with its options.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "app/options.h"
#include "app/run.h"
#include "runtime/platform/path.h"
#include "runtime/rt.h"

namespace vorn {

const char* const kUsage =
    "Usage: vorn [-C DATADIR] [--preview] [--backup DIR] [--report FILE]\n"
    "       vorn [-C DATADIR] --branch K [--bin N] [--rate R] [--remove LIST] --yes\n"
    "            [--yes-branch-a] [--preview] [--backup DIR] [--report FILE]\n"
    "       vorn [-C DATADIR] --negative-stock --branch K --yes [--yes-branch-a] ...\n"
    "       vorn [-C DATADIR] --restore DIR\n"
    "       vorn --help | --version\n"
    "\n"
    "Removes one closed branch's data from the Talvik retail tables in the current\n"
    "directory (or DATADIR): writes off its merchandise and standard stock through\n"
    "the inventory journal, transfers out its customers' balances through the cash\n"
    "journal, cancels their repairs, closes their appros and marks their\n"
    "instalments paid, then shows a deletion report. Run it after business hours\n"
    "in the default Talvik data directory; it needs exclusive use of the tables\n"
    "and the terminal.\n"
    "An interrupted run may be started again: it continues where it stopped.\n"
    "\n"
    "  -C DATADIR      work in DATADIR, the data directory, instead of the current\n"
    "                  one (DIR and FILE are still taken from where vorn started)\n"
    "  --preview       the same screen and run, no file changed: shows what would go\n"
    "  --backup DIR    first copy every file the run opens into DIR (new or empty)\n"
    "  --report FILE   append the report, the answers and how the run ended to FILE\n"
    "  --restore DIR   put back the backup that --backup made in DIR, in the data\n"
    "                  directory it was made from, and remove the stopped run's redo\n"
    "                  file; no screen: 0 done, 1 refused or failed, 2 a file in use\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "The screen's answers as options: the run needs no terminal. Progress and\n"
    "messages go to standard error, ending with one line for each kind of data\n"
    "(done, skipped and why, not reached); the deletion report to standard output.\n"
    "  --branch K        the branch, one of ABCDEFGHIJKMNPRSTUVW\n"
    "  --bin N           keep the goods flagged as bin N (0 to 999; 0 keeps none)\n"
    "  --rate R          exchange rate, local/USD (0.001 to 999.999, as on the\n"
    "                    screen; 1 if not given)\n"
    "  --remove LIST     what to remove, comma-separated: merchandise, stock,\n"
    "                    customers, repairs, appros (all five if not given)\n"
    "  --negative-stock  only un-expense the branch's negative standard stock\n"
    "  --yes             run it; without --yes vorn only says what it would do\n"
    "  --yes-branch-a    branch A, which the screen confirms twice, needs this too\n"
    "\n"
    "Exit status:\n"
    "  0  normal end, or the operator left the parameters screen\n"
    "  1  a runtime error: the error handler ended the program\n"
    "  2  the run stopped itself: not the data directory (or no such DATADIR),\n"
    "     a table held by another program, the backup could not be made, or the\n"
    "     run was interrupted\n"
    "  3  cannot start: no terminal, a terminal type it cannot drive, screen too\n"
    "     small, bad arguments, or answers without --yes\n"
    "  4  the run ended, but a kind of data chosen was skipped: another program\n"
    "     held its table (repairs, appros or instalments); run vorn again later\n";

const char* const kHelpPointer = "Run 'vorn --help' for the options and what each one takes.\n";

namespace {

// The kinds of data --remove names, each the switch of the parameters screen it stands for.
struct RemoveName {
  std::string_view name;
  bool RunParameters::*flag;
};
constexpr RemoveName kRemoveNames[] = {
    {"merchandise", &RunParameters::lMerch}, {"stock", &RunParameters::lStock},
    {"customers", &RunParameters::lCus},     {"repairs", &RunParameters::lRep},
    {"appros", &RunParameters::lAppro},
};

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The bin field's picture "999": up to three digits.
std::optional<double> BinOf(std::string_view text) {
  if (!AllDigits(text) || text.size() > 3) return std::nullopt;
  return std::stod(std::string(text));
}

// The rate field's picture "999.999": up to three digits, a point and up to
// three decimals; a rate as the screen takes it (IsExchangeRate).
std::optional<double> RateOf(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (!AllDigits(whole) || whole.size() > 3) return std::nullopt;
  if (point != std::string_view::npos && (decimals.size() > 3 || !(decimals.empty() || AllDigits(decimals))))
    return std::nullopt;
  const double rate = std::stod(std::string(whole)) + (decimals.empty() ? 0.0 : std::stod("0." + std::string(decimals)));
  if (!IsExchangeRate(rate)) return std::nullopt;
  return rate;
}

// The answer options as given, before they are checked.
struct GivenAnswers {
  std::optional<std::string> branch, bin, rate, remove;
  bool negativeStock = false;
  bool yes = false;
  bool yesBranchA = false;
  std::string first;  // the first answer option given, for a refusal without --branch
};

// An option without a value: the flag it sets, and whether it is one of the answers.
struct FlagOption {
  std::string_view name;
  bool* flag;
  bool answer;
};

// An option with a value: where the value goes (a setting of the run, or one of
// the answers) and what a refusal calls it.
struct ValueOption {
  std::string_view name;
  std::string* setting;
  std::optional<std::string>* answer;
  const char* what;
};

template <class Option, size_t N>
const Option* optionNamed(const Option (&options)[N], std::string_view name) {
  for (const Option& option : options)
    if (option.name == name) return &option;
  return nullptr;
}

// --restore DIR stands alone: it puts a backup back, and runs nothing else.
// nullopt when the arguments do not name it.
std::optional<CommandLine> restoreLine(const std::vector<std::string_view>& args) {
  const auto named = [](std::string_view arg) { return arg == "--restore" || arg.starts_with("--restore="); };
  if (std::none_of(args.begin(), args.end(), named)) return std::nullopt;
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  std::string_view dir;
  if (args.size() == 1 && args[0].starts_with("--restore=")) {
    dir = args[0].substr(std::string_view("--restore=").size());
  } else if (args.size() == 2 && args[0] == "--restore" && !args[1].starts_with("-")) {
    dir = args[1];
  } else if (args.size() == 1 || (args.size() == 2 && args[0] == "--restore")) {
    line.refusal = "option '--restore' needs DIR";
    return line;
  } else {
    line.refusal = "option '--restore' stands alone: vorn --restore DIR";
    return line;
  }
  if (dir.empty()) {
    line.refusal = "option '--restore' needs DIR, not an empty name";
    return line;
  }
  line.action = CommandLine::Action::Restore;
  line.restoreDir = std::string(dir);
  return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  auto refuse = [&line](std::string why) {
    line.action = CommandLine::Action::Refuse;
    line.refusal = std::move(why);
    return line;
  };
  // -C DIR, anywhere: the data directory, so that a script needs no cd. The
  // rest is read as if it were not there.
  std::vector<std::string_view> args;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "-C") {
      args.push_back(arguments[i]);
      continue;
    }
    if (i + 1 >= arguments.size() || arguments[i + 1].empty() || arguments[i + 1].starts_with("-"))
      return refuse("option '-C' needs the data directory");
    if (!line.dataDir.empty()) return refuse("option '-C' given twice");
    line.dataDir = std::string(arguments[++i]);
  }
  const std::string dataDir = line.dataDir;
  auto withDataDir = [&dataDir](CommandLine parsed) {
    parsed.dataDir = dataDir;
    return parsed;
  };
  if (args.size() == 1 && args[0] == "--help") {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (args.size() == 1 && args[0] == "--version") {
    line.action = CommandLine::Action::Version;
    return line;
  }
  if (std::optional<CommandLine> restore = restoreLine(args)) return withDataDir(*restore);
  GivenAnswers given;
  const FlagOption flags[] = {
      {"--preview", &line.options.preview, false},
      {"--negative-stock", &given.negativeStock, true},
      {"--yes", &given.yes, true},
      {"--yes-branch-a", &given.yesBranchA, true},
  };
  const ValueOption values[] = {
      {"--backup", &line.options.backupDir, nullptr, "DIR"},
      {"--report", &line.options.reportFile, nullptr, "FILE"},
      {"--branch", nullptr, &given.branch, "a branch code"},
      {"--bin", nullptr, &given.bin, "a bin number"},
      {"--rate", nullptr, &given.rate, "an exchange rate"},
      {"--remove", nullptr, &given.remove, "a LIST"},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::string_view value;
    bool inlineValue = false;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      inlineValue = true;
    }
    const FlagOption* flag = optionNamed(flags, name);
    const ValueOption* valued = optionNamed(values, name);
    const bool answer = (flag != nullptr && flag->answer) || (valued != nullptr && valued->answer != nullptr);
    if (answer && given.first.empty()) given.first = std::string(name);
    if (flag != nullptr && !inlineValue) {
      *flag->flag = true;
      continue;
    }
    if (valued != nullptr) {
      if (!inlineValue) {
        // A following option is not taken for the value.
        if (i + 1 >= args.size() || args[i + 1].starts_with("-")) {
          return refuse("option '" + std::string(name) + "' needs " + valued->what);
        }
        value = args[++i];
      }
      if (value.empty()) {
        return refuse("option '" + std::string(name) + "' needs " + valued->what + ", not an empty name");
      }
      if (valued->setting != nullptr ? !valued->setting->empty() : valued->answer->has_value())
        return refuse("option '" + std::string(name) + "' given twice");
      if (valued->setting != nullptr) {
        *valued->setting = std::string(value);
      } else {
        *valued->answer = std::string(value);
      }
      continue;
    }
    if (arg == "--help" || arg == "--version") return refuse("'" + std::string(arg) + "' stands alone");
    return refuse("unexpected argument '" + std::string(arg) + "'");
  }

  if (given.first.empty()) return line;
  if (!given.branch) return refuse("option '" + given.first + "' is only taken together with --branch");

  // Each answer as the screen checks it. The branch field's picture "!" takes a
  // lower-case letter as its upper case.
  RunParameters answers;
  const std::string branch = UPPER(*given.branch);
  if (branch.size() != 1 || cLocRange.find(branch) == std::string_view::npos)
    return refuse("the branch '" + *given.branch + "' is not a branch code (one of " + std::string(cLocRange) + ")");
  answers.cBranch = branch;
  answers.lNegs = given.negativeStock;
  if (given.negativeStock) {
    // The negative-stock mode asks only for the branch; its switches are all off.
    for (const auto& [option, value] : {std::pair{"--bin", &given.bin}, std::pair{"--rate", &given.rate},
                                        std::pair{"--remove", &given.remove}}) {
      if (value->has_value())
        return refuse(std::string("option '") + option + "' is not taken with --negative-stock, which asks only for the branch");
    }
    answers.lMerch = answers.lStock = answers.lCus = answers.lRep = answers.lAppro = false;
  }
  if (given.bin) {
    const std::optional<double> bin = BinOf(*given.bin);
    if (!bin) return refuse("the bin '" + *given.bin + "' is not a whole number from 0 to 999");
    answers.nBin2Keep = *bin;
  }
  if (given.rate) {
    const std::optional<double> rate = RateOf(*given.rate);
    if (!rate)
      return refuse("the exchange rate '" + *given.rate +
                    "' is not a number from 0.001 to 999.999 with at most three decimals");
    answers.nXchnge = *rate;
  }
  if (given.remove) {
    for (const RemoveName& kind : kRemoveNames) answers.*kind.flag = false;
    std::string_view list = *given.remove;
    for (;;) {
      const size_t comma = list.find(',');
      const std::string_view item = list.substr(0, comma);
      const RemoveName* kind = std::find_if(std::begin(kRemoveNames), std::end(kRemoveNames),
                                            [item](const RemoveName& k) { return k.name == item; });
      if (kind == std::end(kRemoveNames))
        return refuse("option '--remove' names '" + std::string(item) +
                      "', not one of merchandise, stock, customers, repairs, appros");
      answers.*kind->flag = true;
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  if (given.yesBranchA && answers.cBranch != "A") return refuse("option '--yes-branch-a' is only for branch A");
  line.options.answers = answers;
  if (!given.yes) {
    line.action = CommandLine::Action::Unconfirmed;
    return line;
  }
  if (answers.cBranch == "A" && !given.yesBranchA)
    return refuse("branch A is confirmed twice: give --yes-branch-a as well as --yes");
  return line;
}

std::string DESCRIBEANSWERS(const RunParameters& a) {
  std::string text;
  if (a.lNegs) {
    text = "vorn would un-expense the negative standard stock of branch " + a.cBranch + ".\n";
  } else {
    std::string kinds;
    auto add = [&kinds](bool on, const char* kind) {
      if (on) kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
    };
    add(a.lMerch, "merchandise");
    add(a.lStock, "standard stock");
    add(a.lCus, "customer balances and instalments");
    add(a.lRep, "repairs");
    add(a.lAppro, "appros");
    text = "vorn would remove the data of branch " + a.cBranch + ": " + (kinds.empty() ? "none" : kinds) + ";\n" +
           "bin to keep " + ALLTRIM(STR(a.nBin2Keep, 3)) + ", exchange rate " + ALLTRIM(STR(a.nXchnge, 7, 3)) + ".\n";
  }
  if (a.cBranch == "A") text += "Branch A needs --yes-branch-a as well as --yes.\n";
  return text;
}

namespace {

// A table, index or memo file by its extension, in any case.
bool isDataFile(const std::filesystem::path& file) {
  const std::string ext = UPPER(platform::pathText(file.extension()));
  return ext == ".DBF" || ext == ".NTX" || ext == ".DBT";
}

// The table, index or memo file of the data directory (the current one) that
// `file` is, under another name (a hard link): the same file by device and
// inode, or on Windows by volume and file index. Empty when none.
std::string dataFileBehind(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(".", ec)) {
    std::error_code same;
    if (isDataFile(entry.path()) && fs::equivalent(file, entry.path(), same) && !same)
      return entry.path().filename().string();
  }
  return {};
}

// A backup directory still to be made is made with the missing directories
// above it, in the nearest one that is there: that must be a directory vorn
// can write in, or the backup would fail only after the parameters screen.
std::string backupParentRefused(const std::filesystem::path& dir, const std::string& named) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path above = (dir.has_filename() ? dir : dir.parent_path()).parent_path();  // "x/" is "x"
  while (!above.empty() && !fs::exists(above, ec)) above = above.parent_path();
  if (above.empty()) above = ".";
  if (!fs::is_directory(above, ec))
    return "the backup directory '" + named + "' cannot be made: '" + above.string() + "' is not a directory";
  if (!ext::DIRWRITABLE(above.string()))
    return "the backup directory '" + named + "' cannot be made in '" + above.string() + "'";
  return {};
}

}  // namespace

std::string checkOptionPaths(const RunOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!options.backupDir.empty()) {
    const fs::path dir = platform::fsPath(options.backupDir);
    const fs::file_status status = fs::status(dir, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return "the backup directory '" + options.backupDir + "' is not a directory";
      if (!fs::is_empty(dir, ec) || ec) return "the backup directory '" + options.backupDir + "' is not empty";
    } else if (std::string why = backupParentRefused(dir, options.backupDir); !why.empty()) {
      return why;
    }
  }
  if (!options.reportFile.empty()) {
    const fs::path file = platform::fsPath(options.reportFile);
    // Text appended to a table, an index or a memo file damages it for the
    // retail system, under its own name or through a link to it.
    if (isDataFile(file) || isDataFile(fs::weakly_canonical(file, ec)))
      return "the report file '" + options.reportFile + "' is a data file (a table, an index or a memo file)";
    if (std::string table = dataFileBehind(file); !table.empty())
      return "the report file '" + options.reportFile + "' is the data file " + table + " under another name";
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status)) {
      if (fs::is_directory(status)) return "the report file '" + options.reportFile + "' is a directory";
      if (!ext::FILEWRITABLE(platform::pathText(file))) return "the report file '" + options.reportFile + "' cannot be written";
    } else {
      const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
      if (!fs::is_directory(parent, ec) || !ext::DIRWRITABLE(platform::pathText(parent)))
        return "the report file '" + options.reportFile + "' cannot be created in '" + platform::pathText(parent) + "'";
    }
  }
  return {};
}

}  // namespace vorn

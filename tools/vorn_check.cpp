// vorn-check DIR: checks every table and index file of a Talvik data directory;
// prints one line per problem. Exit status 0 when sound, 1 with problems (a
// directory without the retail system's tables among them), 2 on bad use, 3
// when DIR is not there. -C DIR names it as vorn -C does.
// vorn-check DIR --branch K [--bin N]: counts what a run of vorn for branch K
// would still remove (without --bin, naming the bins of the goods left); exit
// status 0 when nothing is left and no redo file of an unfinished run is
// waiting, 1 otherwise.
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/tables.h"
#include "runtime/base/ascii.h"
#include "runtime/base/number_format.h"
#include "runtime/base/text.h"
#include "runtime/platform/path.h"
#include "tools/lib/branch_left.h"
#include "runtime/platform/arguments.h"
#include "tools/lib/check.h"

namespace {

constexpr const char* kUsage =
    "usage: vorn-check DATADIR [--no-values]\n"
    "       vorn-check DATADIR --branch K [--bin N]\n"
    "       (or -C DATADIR in place of DATADIR, as vorn takes it)\n"
    "\n"
    "Checks a Talvik data directory as any reader of the retail system's files\n"
    "needs it: that it holds customer.dbf, imerch.dbf and istock.dbf; every\n"
    "table's header, record count and field values; every index of the Talvik\n"
    "layouts against its table. Prints one line per problem, or \"DATADIR: sound\".\n"
    "\n"
    "  -C DATADIR   the data directory (the same as giving it alone)\n"
    "  --no-values  do not decode every field of every record\n"
    "  --branch K   count what a run of vorn for branch K would still remove\n"
    "  --bin N      with --branch: the bin that run keeps (0 to 999, 0 keeps none),\n"
    "               as vorn's --bin; its goods are then not counted as left\n"
    "  --help       show this text and exit\n"
    "\n"
    "With --branch, counts instead what a run of vorn for branch K would still\n"
    "remove: items in stock at the branch, stock lines with a quantity there,\n"
    "customers of the branch with a balance, and their open repairs, appros and\n"
    "unpaid instalments; without --bin it names the bins of the items and stock\n"
    "lines left, so that goods a run kept can be told from goods it missed. It\n"
    "only reads the tables (no lock, no file opened for writing), so it may run\n"
    "while the retail system is up. Both name a redo file (vorn.redo) that a run\n"
    "of vorn which did not finish left behind: its changes are waiting, and\n"
    "running vorn there completes them.\n"
    "\n"
    "Exit status: 0 sound (with --branch: nothing left), 1 problems found (with\n"
    "--branch: something left, a table that cannot be counted, or a redo file\n"
    "left behind), 2 bad use, 3 DATADIR is not there (or not a directory).\n";

constexpr const char* kHelpPointer = "Run 'vorn-check --help' for the options and what each one takes.\n";

// "5 (800), none (23)": each bin with its count, bin 0 as none.
std::string binsText(const std::map<double, uint64_t>& bins) {
  std::string text;
  for (const auto& [bin, count] : bins) {
    if (!text.empty()) text += ", ";
    text += (bin == 0 ? std::string("none") : vorn::ALLTRIM(vorn::STR(bin, 3))) + " (" + std::to_string(count) + ")";
  }
  return text;
}

// The one bin (not none) that holds every item and stock line left, when only
// goods are left: what a run that kept that bin leaves on purpose.
std::optional<double> onlyKeptBin(const vorn::tools::BranchLeft& left) {
  if (left.customers + left.repairs + left.appros + left.instalments != 0) return std::nullopt;
  std::optional<double> only;
  for (const auto* bins : {&left.itemBins, &left.stockLineBins}) {
    for (const auto& [bin, count] : *bins) {
      if (bin == 0 || (only && *only != bin)) return std::nullopt;
      only = bin;
    }
  }
  return only;
}

// The counts of what is left of the branch, one line each; 0 when all are zero
// and no unfinished run's changes are waiting (the counts are of the tables
// without them).
int reportBranchLeft(const std::string& dir, const std::string& branch, std::optional<double> bin) {
  const vorn::tools::BranchLeft left = vorn::tools::countBranchLeft(dir, branch, bin.value_or(0));
  const std::optional<std::string> redo = vorn::tools::redoFileLeft(dir);
  if (redo) std::printf("%s\n", redo->c_str());
  for (const std::string& p : left.problems) std::printf("%s\n", p.c_str());
  const struct {
    const char* what;
    uint64_t count;
  } lines[] = {
      {"items in stock at the branch", left.items},
      {"stock lines with a quantity at the branch", left.stockLines},
      {"customers with a balance", left.customers},
      {"open repairs of its customers", left.repairs},
      {"open appros of its customers", left.appros},
      {"unpaid instalments of its customers", left.instalments},
  };
  for (const auto& line : lines) std::printf("%-42s %10llu\n", line.what, static_cast<unsigned long long>(line.count));
  // Without --bin, the bins of what is left: a run that kept a bin left its goods.
  if (!bin) {
    if (!left.itemBins.empty()) std::printf("bins of the items left: %s\n", binsText(left.itemBins).c_str());
    if (!left.stockLineBins.empty())
      std::printf("bins of the stock lines left: %s\n", binsText(left.stockLineBins).c_str());
  }
  const bool nothingLeft = left.problems.empty() && left.total() == 0 && !redo;
  const std::optional<double> onlyBin = bin ? std::nullopt : onlyKeptBin(left);
  if (nothingLeft) {
    std::printf("%s: nothing of branch %s is left\n", dir.c_str(), branch.c_str());
  } else if (left.problems.empty() && left.total() == 0) {
    std::printf("%s: nothing of branch %s is left in the tables, but an unfinished run's changes are waiting\n",
                dir.c_str(), branch.c_str());
  } else if (left.problems.empty() && onlyBin) {
    const std::string n = vorn::ALLTRIM(vorn::STR(*onlyBin, 3));
    std::printf("%s: %llu records of branch %s are left, all goods in bin %s: what a run keeping bin %s keeps "
                "(vorn-check --branch %s --bin %s leaves them out)\n",
                dir.c_str(), static_cast<unsigned long long>(left.total()), branch.c_str(), n.c_str(), n.c_str(),
                branch.c_str(), n.c_str());
  } else if (left.problems.empty()) {
    std::printf("%s: %llu records of branch %s are left\n", dir.c_str(), static_cast<unsigned long long>(left.total()),
                branch.c_str());
  } else {
    std::printf("%s: branch %s could not be counted in full\n", dir.c_str(), branch.c_str());
  }
  return nothingLeft ? 0 : 1;
}

// A branch code as vorn takes it (a lower-case letter as its upper case); empty when it is none.
std::string branchCode(std::string_view text) {
  if (text.size() != 1) return {};
  const char c = vorn::asciiUpper(text[0]);
  return vorn::data::branchCodes.find(c) == std::string_view::npos ? std::string() : std::string(1, c);
}

// A bin as vorn takes it: up to three digits.
std::optional<double> binNumber(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stod(std::string(text));
}

}  // namespace

int main(int argc, char** rawArgv) {
  vorn::tools::CheckOptions options;
  std::string dir;
  std::string branch;
  std::optional<double> bin;
  bool noValues = false;
  // UTF-8 text, as the program holds every file name.
  const std::vector<std::string> args = vorn::platform::programArguments(argc, rawArgv);
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "vorn-check: %s\n%s", why.c_str(), kHelpPointer);
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // --branch K and --branch=K, as vorn takes them; so for --bin.
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
    }
    const bool takesValue = name == "--branch" || name == "--bin" || name == "-C";
    if (takesValue && !value) {
      if (i + 1 >= args.size()) return refuse("option '" + std::string(name) + "' needs a value");
      value = args[++i];
    }
    if (name == "--no-values" && !value) {
      options.values = false;
      noValues = true;
    } else if (name == "--branch") {
      if (!branch.empty()) return refuse("option '--branch' given twice");
      branch = branchCode(*value);
      if (branch.empty())
        return refuse("the branch '" + std::string(*value) + "' is not a branch code (one of " +
                      std::string(vorn::data::branchCodes) + ")");
    } else if (name == "--bin") {
      if (bin) return refuse("option '--bin' given twice");
      bin = binNumber(*value);
      if (!bin) return refuse("the bin '" + std::string(*value) + "' is not a whole number from 0 to 999");
    } else if ((name == "-C" || (!arg.empty() && arg[0] != '-')) && dir.empty()) {
      dir = name == "-C" ? std::string(*value) : std::string(arg);
      if (dir.empty()) return refuse("the data directory is an empty name");
    } else if (name == "-C" || (!arg.empty() && arg[0] != '-')) {
      return refuse("one data directory only, not '" + std::string(name == "-C" ? *value : arg) + "' as well");
    } else {
      return refuse("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (dir.empty()) return refuse("the data directory is missing: vorn-check DATADIR or vorn-check -C DATADIR");
  if (bin && branch.empty()) return refuse("option '--bin' is only taken together with --branch");
  if (noValues && !branch.empty()) return refuse("option '--no-values' is not taken with --branch");
  // A directory that is not there is said to be so, with a status of its own.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(vorn::platform::fsPath(dir), ec);
  if (!std::filesystem::is_directory(status)) {
    std::printf("%s: %s\n", dir.c_str(),
                std::filesystem::exists(status) ? "not a directory" : "no such directory: it is not there");
    return 3;
  }
  if (!branch.empty()) return reportBranchLeft(dir, branch, bin);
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

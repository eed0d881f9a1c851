// vorn-check DIR: checks every table and index file of a Talvik data directory;
// prints one line per problem. Exit status 0 when sound, 1 with problems (a
// directory without the retail system's tables among them), 2 on bad use.
// vorn-check DIR --branch K [--bin N]: counts what a run of vorn for branch K
// would still remove; exit status 0 when nothing is left and no redo file of an
// unfinished run is waiting, 1 otherwise.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/tables.h"
#include "runtime/base/ascii.h"
#include "tools/lib/branch_left.h"
#include "runtime/platform/arguments.h"
#include "tools/lib/check.h"

namespace {

constexpr const char* kUsage =
    "usage: vorn-check DIR [--no-values]\n"
    "       vorn-check DIR --branch K [--bin N]\n"
    "\n"
    "Checks a Talvik data directory as any reader of the retail system's files\n"
    "needs it: that it holds customer.dbf, imerch.dbf and istock.dbf; every\n"
    "table's header, record count and field values; every index of the Talvik\n"
    "layouts against its table. Prints one line per problem, or \"DIR: sound\".\n"
    "\n"
    "  --no-values  do not decode every field of every record\n"
    "  --help       show this text and exit\n"
    "\n"
    "With --branch, counts instead what a run of vorn for branch K (keeping bin N,\n"
    "0 if not given) would still remove: items in stock at the branch, stock lines\n"
    "with a quantity there, customers of the branch with a balance, and their open\n"
    "repairs, appros and unpaid instalments. It only reads the tables (no lock, no\n"
    "file opened for writing), so it may run while the retail system is up.\n"
    "Both name a redo file (vorn.redo) that a run of vorn which did not finish\n"
    "left behind: its changes are waiting, and running vorn there completes them.\n"
    "\n"
    "Exit status: 0 sound (with --branch: nothing left), 1 problems found (with\n"
    "--branch: something left, a table that cannot be counted, or a redo file\n"
    "left behind), 2 bad use.\n";

// The counts of what is left of the branch, one line each; 0 when all are zero
// and no unfinished run's changes are waiting (the counts are of the tables
// without them).
int reportBranchLeft(const std::string& dir, const std::string& branch, double bin) {
  const vorn::tools::BranchLeft left = vorn::tools::countBranchLeft(dir, branch, bin);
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
  const bool nothingLeft = left.problems.empty() && left.total() == 0 && !redo;
  if (nothingLeft) {
    std::printf("%s: nothing of branch %s is left\n", dir.c_str(), branch.c_str());
  } else if (left.problems.empty() && left.total() == 0) {
    std::printf("%s: nothing of branch %s is left in the tables, but an unfinished run's changes are waiting\n",
                dir.c_str(), branch.c_str());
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
  bool bad = false;
  // UTF-8 text, as the program holds every file name.
  const std::vector<std::string> args = vorn::platform::programArguments(argc, rawArgv);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--no-values") {
      options.values = false;
      noValues = true;
    } else if (arg == "--branch" && i + 1 < args.size() && branch.empty()) {
      branch = branchCode(args[++i]);
      bad = bad || branch.empty();
    } else if (arg == "--bin" && i + 1 < args.size() && !bin) {
      bin = binNumber(args[++i]);
      bad = bad || !bin;
      if (!bin) bin = 0;
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      bad = true;
    }
  }
  if (bad || dir.empty() || (bin && branch.empty()) || (noValues && !branch.empty())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!branch.empty()) return reportBranchLeft(dir, branch, bin.value_or(0));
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

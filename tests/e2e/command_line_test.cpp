// The command line of the real binary: --help, --version and anything else.
// None of these may need a terminal or touch a file, so they run with no
// terminal at all (stdin from /dev/null, output into pipes, TERM unset) in an
// empty directory that must stay empty.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/fixture.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the binary with `args` in `dir`; `streams` picks what is captured.
Outcome RunVorn(const fs::path& dir, const std::string& args, const std::string& streams) {
  const std::string command = "cd '" + dir.string() + "' && env -u TERM '" + VORN_BINARY + "' " + args +
                              " </dev/null " + streams;
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

// A refusal of the command line: its reason on one line, then one line that
// points at --help (the usage would scroll the reason off a console).
constexpr const char* kHelpPointer = "Run 'vorn --help' for the options and what each one takes.\n";
bool RefusedWithItsReason(const std::string& errors) {
  const size_t first = errors.find('\n');
  return errors.rfind("vorn: ", 0) == 0 && first != std::string::npos && errors.substr(first + 1) == kHelpPointer;
}

class CommandLine : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "the command wrote into its working directory";
  }
  vorn::test::DataDir dir_;
};

TEST_F(CommandLine, HelpPrintsUsageOnStdoutAndExitsZero) {
  const Outcome stdoutOnly = RunVorn(dir_.path(), "--help", "2>/dev/null");
  EXPECT_EQ(stdoutOnly.status, 0);
  EXPECT_NE(stdoutOnly.out.find("Usage: vorn"), std::string::npos);
  EXPECT_NE(stdoutOnly.out.find("current"), std::string::npos);
  for (const char* status : {"  0  ", "  1  ", "  2  ", "  3  "}) {
    EXPECT_NE(stdoutOnly.out.find(status), std::string::npos) << "exit status line" << status;
  }
  EXPECT_EQ(RunVorn(dir_.path(), "--help", "2>&1 >/dev/null").out, "") << "nothing on stderr";
}

TEST_F(CommandLine, VersionPrintsTheVersionAndExitsZero) {
  const Outcome outcome = RunVorn(dir_.path(), "--version", "2>&1");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, std::string("vorn ") + VORN_VERSION + "\n");
}

TEST_F(CommandLine, AnyOtherArgumentIsRefusedWithItsReasonOnStderr) {
  for (const char* args : {"-h", "--verbose", "K", "--help extra", "--version --help", "''"}) {
    SCOPED_TRACE(args);
    const Outcome onStdout = RunVorn(dir_.path(), args, "2>/dev/null");
    EXPECT_EQ(onStdout.status, 3);
    EXPECT_EQ(onStdout.out, "") << "nothing on stdout";
    const Outcome onStderr = RunVorn(dir_.path(), args, "2>&1 >/dev/null");
    EXPECT_EQ(onStderr.status, 3);
    EXPECT_TRUE(RefusedWithItsReason(onStderr.out)) << onStderr.out;
  }
}

TEST_F(CommandLine, HelpListsEveryOptionOnALineOfItsOwn) {
  const std::string out = RunVorn(dir_.path(), "--help", "2>/dev/null").out;
  for (const char* option : {"\n  --preview ", "\n  --backup DIR ", "\n  --report FILE ", "\n  --restore DIR ",
                             "\n  --help ", "\n  --version ", "\n  --branch K ", "\n  --bin N ", "\n  --rate R ",
                             "\n  --remove LIST ", "\n  --negative-stock ", "\n  --yes ", "\n  --yes-branch-a "}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << out.substr(start, end - start);
}

// Refused with the reason and status 3 before the terminal or any file is touched.
TEST_F(CommandLine, BadOptionsAreRefusedWithTheirReason) {
  for (const char* args : {"--backup", "--report", "--backup --preview", "--report --backup x", "--backup=",
                           "--report ''", "--preview extra", "--preview=yes", "--bogus", "--backup a --backup b",
                           "--preview --help", "-C", "-C --preview", "-C a -C b", "-C ''"}) {
    SCOPED_TRACE(args);
    const Outcome outcome = RunVorn(dir_.path(), args, "2>&1 >/dev/null");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_TRUE(RefusedWithItsReason(outcome.out)) << outcome.out;
  }
}

// --restore DIR stands alone; without its DIR, or with anything beside it, it
// is refused with its reason and status 3. A DIR that holds no backup is refused
// with one line and status 1, the current directory left as it was.
TEST_F(CommandLine, RestoreStandsAloneAndNeedsABackup) {
  for (const char* args : {"--restore", "--restore=", "--restore --preview", "--restore a b", "--preview --restore a",
                           "--restore a --report r.txt", "--branch K --yes --restore a"}) {
    SCOPED_TRACE(args);
    const Outcome outcome = RunVorn(dir_.path(), args, "2>&1 >/dev/null");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_TRUE(RefusedWithItsReason(outcome.out)) << outcome.out;
  }
  const fs::path empty = fs::temp_directory_path() / ("vorn-cmdline-restore-" + std::to_string(::getpid()));
  fs::create_directories(empty);
  for (const std::string& dir : {empty.string(), (empty / "missing").string()}) {
    SCOPED_TRACE(dir);
    const Outcome outcome = RunVorn(dir_.path(), "--restore '" + dir + "'", "2>&1");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 1) << outcome.out;
    EXPECT_NE(outcome.out.find("was not restored, nothing was copied"), std::string::npos) << outcome.out;
  }
  fs::remove_all(empty);
}

TEST_F(CommandLine, ABackupDirectoryThatIsNotEmptyIsRefusedBeforeTheRun) {
  const fs::path full = fs::temp_directory_path() / ("vorn-cmdline-full-" + std::to_string(::getpid()));
  fs::create_directories(full);
  { std::ofstream(full / "imerch.dbf") << "an earlier backup"; }
  const Outcome outcome = RunVorn(dir_.path(), "--backup '" + full.string() + "'", "2>&1 >/dev/null");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.out.find("is not empty"), std::string::npos) << outcome.out;
  const Outcome report = RunVorn(dir_.path(), "--report '" + full.string() + "'", "2>&1 >/dev/null");
  EXPECT_EQ(report.status, 3);
  EXPECT_NE(report.out.find("is a directory"), std::string::npos) << report.out;
  fs::remove_all(full);
}

// Text appended to a table, an index or a memo file would damage it for the
// retail system: such a report file is refused, named as it is or behind a link,
// and left as it was.
TEST_F(CommandLine, AReportFileThatIsADataFileIsRefused) {
  const fs::path data = fs::temp_directory_path() / ("vorn-cmdline-data-" + std::to_string(::getpid()));
  fs::create_directories(data);
  const std::string table = "a table's bytes";
  { std::ofstream(data / "imerch.dbf") << table; }
  fs::create_symlink(data / "imerch.dbf", data / "report.txt");
  for (const std::string& file : {(data / "imerch.dbf").string(), (data / "report.txt").string(),
                                  std::string("CUSTOMER.DBF"), std::string("cjcusnum.ntx"), std::string("imerch.dbt")}) {
    SCOPED_TRACE(file);
    const Outcome outcome = RunVorn(dir_.path(), "--preview --report '" + file + "'", "2>&1 >/dev/null");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.out.find("is a data file"), std::string::npos) << outcome.out;
  }
  std::ifstream in(data / "imerch.dbf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), table);
  fs::remove_all(data);
}

// A hard link to a table is the table under another name: a report appended
// there would go into the table.
TEST_F(CommandLine, AReportFileThatIsADataFileUnderAnotherNameIsRefused) {
  vorn::test::DataDir data;
  data.write("customer", {});
  const std::string table = data.bytes("customer.dbf");
  fs::create_hard_link(data.file("customer.dbf"), fs::path(data.path()) / "rep.txt");
  const Outcome outcome = RunVorn(data.path(), "--report rep.txt", "2>&1 >/dev/null");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.out.find("is the data file customer.dbf under another name"), std::string::npos) << outcome.out;
  EXPECT_EQ(data.bytes("customer.dbf"), table);
}

// A backup directory that cannot be made is refused at the start, with the
// other options, not after the whole screen has been filled in.
TEST_F(CommandLine, ABackupDirectoryThatCannotBeMadeIsRefusedAtTheStart) {
  vorn::test::DataDir outside;
  { std::ofstream(outside.file("notes")) << "a file, not a directory"; }
  for (const std::string& dir : {outside.file("notes") + "/backup", outside.file("notes") + "/of/tonight/"}) {
    SCOPED_TRACE(dir);
    const Outcome outcome = RunVorn(dir_.path(), "--backup '" + dir + "'", "2>&1 >/dev/null");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.out.find("cannot be made: '" + outside.file("notes") + "' is not a directory"),
              std::string::npos)
        << outcome.out;
  }
}

// Options that are fine reach the start of the run, which needs a terminal.
TEST_F(CommandLine, GoodOptionsCombineAndReachTheStartOfTheRun) {
  for (const char* args : {"--preview", "--preview --report report.txt", "--report=report.txt --preview",
                           "--backup backup --report report.txt"}) {
    SCOPED_TRACE(args);
    const Outcome outcome = RunVorn(dir_.path(), args, "2>&1 >/dev/null");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.out.find("cannot start"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find(kHelpPointer), std::string::npos) << outcome.out;
  }
}

// The screen's answers as options, good and each kind of wrong. A wrong one is
// refused with its reason and a line pointing at --help on stderr, status 3, before any file is
// opened; good answers without --yes only say on stdout what would run, status
// 3; with --yes the run starts without a terminal and, in this empty directory,
// stops at the data directory check with the screen's alert as a line, status 2.
struct AnswerCase {
  const char* args;
  int status;
  const char* stderrHas;  // on stderr
  const char* stdoutHas;  // on stdout; "" for nothing at all
};

TEST_F(CommandLine, AnswerOptionsAreCheckedAsTheScreenChecksThem) {
  constexpr const char* kNotDataDirectory =
      "vorn: This program must be executed while logged into the default Talvik data directory.\n";
  const AnswerCase cases[] = {
      // good: the run starts (and finds no data directory here)
      {"--branch K --yes", 2, kNotDataDirectory, ""},
      {"--branch k --bin 5 --rate 7.125 --remove merchandise,stock,customers,repairs,appros --yes", 2,
       kNotDataDirectory, ""},
      {"--branch=W --bin=999 --rate=999.999 --remove=appros --yes", 2, kNotDataDirectory, ""},
      {"--branch K --bin 0 --rate 0.001 --remove repairs --yes --preview --report /dev/null", 2, kNotDataDirectory,
       ""},
      {"--negative-stock --branch K --yes", 2, kNotDataDirectory, ""},
      {"--branch A --yes --yes-branch-a", 2, kNotDataDirectory, ""},
      {"--branch A --negative-stock --yes-branch-a --yes", 2, kNotDataDirectory, ""},
      // good, but not confirmed: what would run, nothing done
      {"--branch K --bin 5 --rate 7.125", 3, "give --yes to run it",
       "vorn would remove the data of branch K: merchandise, standard stock, customer balances and instalments, "
       "repairs, appros;\nbin to keep 5, exchange rate 7.125.\n"},
      {"--branch K --remove stock,appros", 3, "give --yes to run it", "branch K: standard stock, appros;"},
      {"--negative-stock --branch K", 3, "give --yes to run it",
       "vorn would un-expense the negative standard stock of branch K.\n"},
      {"--branch A", 3, "give --yes to run it", "Branch A needs --yes-branch-a as well as --yes."},
      // the branch
      {"--branch L --yes", 3, "the branch 'L' is not a branch code (one of ABCDEFGHIJKMNPRSTUVW)", ""},
      {"--branch KK --yes", 3, "the branch 'KK' is not a branch code", ""},
      {"--branch 1 --yes", 3, "the branch '1' is not a branch code", ""},
      {"--branch --yes", 3, "option '--branch' needs a branch code", ""},
      {"--branch= --yes", 3, "option '--branch' needs a branch code, not an empty name", ""},
      {"--branch K --branch M --yes", 3, "option '--branch' given twice", ""},
      // the bin
      {"--branch K --bin 1000 --yes", 3, "the bin '1000' is not a whole number from 0 to 999", ""},
      {"--branch K --bin 1.5 --yes", 3, "the bin '1.5' is not a whole number from 0 to 999", ""},
      {"--branch K --bin -1 --yes", 3, "option '--bin' needs a bin number", ""},
      {"--branch K --bin x --yes", 3, "the bin 'x' is not a whole number", ""},
      // the rate
      {"--branch K --rate 0 --yes", 3, "the exchange rate '0' is not a number from 0.001 to 999.999", ""},
      {"--branch K --rate 0.0001 --yes", 3, "the exchange rate '0.0001' is not a number", ""},
      {"--branch K --rate 1000 --yes", 3, "the exchange rate '1000' is not a number", ""},
      {"--branch K --rate 1,5 --yes", 3, "the exchange rate '1,5' is not a number", ""},
      {"--branch K --rate 1e2 --yes", 3, "the exchange rate '1e2' is not a number", ""},
      // the kinds of data
      {"--branch K --remove merch --yes", 3,
       "option '--remove' names 'merch', not one of merchandise, stock, customers, repairs, appros", ""},
      {"--branch K --remove stock,,appros --yes", 3, "option '--remove' names '', not one of", ""},
      {"--branch K --remove Stock --yes", 3, "option '--remove' names 'Stock'", ""},
      // the mode and the confirmations
      {"--negative-stock --branch K --bin 5 --yes", 3,
       "option '--bin' is not taken with --negative-stock, which asks only for the branch", ""},
      {"--negative-stock --branch K --remove stock --yes", 3, "option '--remove' is not taken with --negative-stock",
       ""},
      {"--branch A --yes", 3, "branch A is confirmed twice: give --yes-branch-a as well as --yes", ""},
      {"--branch K --yes --yes-branch-a", 3, "option '--yes-branch-a' is only for branch A", ""},
      {"--yes=1 --branch K", 3, "unexpected argument '--yes=1'", ""},
      // answer options without --branch, each refused as an unknown option is
      {"--yes", 3, "option '--yes' is only taken together with --branch", ""},
      {"--bin 5", 3, "option '--bin' is only taken together with --branch", ""},
      {"--rate 7.125 --yes", 3, "option '--rate' is only taken together with --branch", ""},
      {"--remove stock", 3, "option '--remove' is only taken together with --branch", ""},
      {"--negative-stock --yes", 3, "option '--negative-stock' is only taken together with --branch", ""},
      {"--yes-branch-a", 3, "option '--yes-branch-a' is only taken together with --branch", ""},
      {"--preview --yes", 3, "option '--yes' is only taken together with --branch", ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome errors = RunVorn(dir_.path(), c.args, "2>&1 >/dev/null");
    EXPECT_EQ(errors.status, c.status);
    EXPECT_NE(errors.out.find(c.stderrHas), std::string::npos) << errors.out;
    const bool refused = c.status == 3 && *c.stdoutHas == '\0';
    EXPECT_EQ(RefusedWithItsReason(errors.out), refused) << errors.out;
    const Outcome output = RunVorn(dir_.path(), c.args, "2>/dev/null");
    if (*c.stdoutHas == '\0') {
      EXPECT_EQ(output.out, "");
    } else {
      EXPECT_NE(output.out.find(c.stdoutHas), std::string::npos) << output.out;
    }
  }
}

TEST_F(CommandLine, TheRunWithoutATerminalCannotStart) {
  const Outcome outcome = RunVorn(dir_.path(), "", "2>&1 >/dev/null");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(outcome.out.empty()) << "a line on stderr says why";
}

}  // namespace

// The vorn-sample command as the demo and the end-to-end tests call it, an
// optional cross-check of its tables with an independent DBF reader, and the
// vorn-check command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/fixture.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

// `status` is the command's exit code as the shell sees it; `output` holds standard output and
// standard error together.
struct Result {
  int status;
  std::string output;
};

// The parentheses make the redirection cover the whole of `line`, even if it holds several
// commands. The exit code goes through a file, because std::system would return the status of the
// last echo, in a form that depends on the platform. `line` is shell text: callers quote their
// paths. Both files are written into `scratch`, and a second call with the same directory
// overwrites them.
Result runCommand(const std::string& line, const DataDir& scratch) {
  const std::string out = scratch.file("command.out");
  const std::string status = scratch.file("command.status");
  std::system(("(" + line + ") >" + shellQuote(out) + " 2>&1; echo $? >" + shellQuote(status)).c_str());
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  return {std::atoi(read(status).c_str()), read(out)};
}

TEST(VornSample, WritesADirectoryAndOneLine) {
  DataDir scratch;
  const std::string target = scratch.path() + "/data";
  Result r = runCommand(std::string(VORN_SAMPLE_BINARY) + " " + shellQuote(target) + " --items 100 --seed 3", scratch);
  ASSERT_EQ(r.status, 0) << r.output;
  // rfind with position 0 matches only at the start, so this is a test for the beginning of the
  // output.
  EXPECT_EQ(r.output.rfind("wrote " + target + ": 100 items (", 0), 0u) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);

  // The same item count and seed, given to the fixture directly, must yield the same bytes; this
  // holds the command to its arguments and the generator to being repeatable.
  DataDir same;
  same.writeSample(100, 3);
  std::ifstream a(target + "/repairs.dbf", std::ios::binary), b(same.file("repairs.dbf"), std::ios::binary);
  std::ostringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_EQ(sa.str(), sb.str());
}

TEST(VornSample, RefusesBadArguments) {
  DataDir scratch;
  // In turn: no directory, an option without its value or a directory, a count that is no number,
  // an unknown option, and two directories. The strings go in unquoted so that the shell splits
  // them into words.
  for (const char* args : {"", "--items", "DIR --items x", "DIR --bogus", "DIR OTHER"}) {
    SCOPED_TRACE(args);
    Result r = runCommand(std::string(VORN_SAMPLE_BINARY) + " " + args, scratch);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage: vorn-sample DIR"), std::string::npos);
  }
}

TEST(VornSample, HelpPrintsUsageAndExitsZero) {
  DataDir scratch;
  Result r = runCommand(std::string(VORN_SAMPLE_BINARY) + " --help", scratch);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("usage: vorn-sample DIR", 0), 0u) << r.output;
  EXPECT_FALSE(scratch.exists("--help")) << "no directory of that name";
}

TEST(VornCheck, HelpPrintsUsageAndExitsZero) {
  DataDir scratch;
  Result r = runCommand(std::string(VORN_CHECK_BINARY) + " --help", scratch);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("usage: vorn-check DATADIR", 0), 0u) << r.output;
}

// Bad use: the reason on one line, then one line pointing at --help.
TEST(VornCheck, BadUseGivesItsReasonAndAPointerToHelp) {
  DataDir scratch;
  const struct {
    const char* args;
    const char* reason;
  } cases[] = {
      {"", "the data directory is missing"},
      {"--bogus", "unexpected argument '--bogus'"},
      {"A B", "one data directory only, not 'B' as well"},
      {"A -C B", "one data directory only, not 'B' as well"},
      {"-C", "option '-C' needs a value"},
      {"--no-values", "the data directory is missing"},
      {"A --branch K --no-values", "option '--no-values' is not taken with --branch"},
      {"A --bin 5", "option '--bin' is only taken together with --branch"},
      {"A --branch=L", "the branch 'L' is not a branch code"},
      {"A --branch K --bin=1000", "the bin '1000' is not a whole number from 0 to 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result bad = runCommand(std::string(VORN_CHECK_BINARY) + " " + c.args, scratch);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output.rfind(std::string("vorn-check: ") + c.reason, 0), 0u) << bad.output;
    EXPECT_TRUE(bad.output.ends_with("\nRun 'vorn-check --help' for the options and what each one takes.\n"))
        << bad.output;
    EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 2) << bad.output;
  }
}

// A directory that is not there (a mistyped path in a script) is said to be
// so, in one line, with a status of its own: never a list of missing tables.
TEST(VornCheck, ADirectoryThatIsNotThereIsSaidToBeSoWithStatus3) {
  DataDir scratch;
  const std::string missing = scratch.path() + "/no-such-shop";
  { std::ofstream(scratch.file("notes")) << "a file"; }
  for (const std::string& args : {missing, missing + " --branch K", "-C " + missing + " --branch K --bin 5"}) {
    SCOPED_TRACE(args);
    Result r = runCommand(std::string(VORN_CHECK_BINARY) + " " + args, scratch);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, missing + ": no such directory: it is not there\n");
  }
  Result file = runCommand(std::string(VORN_CHECK_BINARY) + " " + shellQuote(scratch.file("notes")), scratch);
  EXPECT_EQ(file.status, 3);
  EXPECT_EQ(file.output, scratch.file("notes") + ": not a directory\n");
}

// -C DATADIR is the directory given alone, as vorn -C takes it; --branch=K and
// --bin=N are --branch K and --bin N.
TEST(VornCheck, MinusCAndTheEqualsFormsAreTheSameAsTheOtherForms) {
  DataDir dir;
  dir.writeSample(200, 7);
  DataDir scratch;
  const std::string check = std::string(VORN_CHECK_BINARY) + " ";
  const std::string at = shellQuote(dir.path());
  EXPECT_EQ(runCommand(check + "-C " + at, scratch).output, runCommand(check + at, scratch).output);
  const Result alone = runCommand(check + at + " --branch K --bin 5", scratch);
  EXPECT_EQ(alone.status, 1) << alone.output;
  for (const std::string& args : {"-C " + at + " --branch K --bin 5", "--branch=K --bin=5 -C " + at}) {
    SCOPED_TRACE(args);
    const Result r = runCommand(check + args, scratch);
    EXPECT_EQ(r.status, alone.status);
    EXPECT_EQ(r.output, alone.output);
  }
}

// Each row fills a new directory and gives the exit status and the end of the line expected for
// it. The directory's path is put before `line` when comparing, hence the leading colon. The
// repairs table alone changes nothing in the message, as it is not among the three tables named
// there.
TEST(VornCheck, ADirectoryWithoutTheRetailTablesIsNotSound) {
  struct Case {
    const char* what;
    std::function<void(DataDir&)> fill;
    int status;
    const char* line;
  };
  const char* none = ": not a Talvik data directory: customer.dbf, imerch.dbf, istock.dbf missing";
  const Case cases[] = {
      {"an empty directory", [](DataDir&) {}, 1, none},
      {"only repairs", [](DataDir& d) { d.write("repairs", {}); }, 1, none},
      {"a sample without istock", [](DataDir& d) { d.writeSample(20); d.removeFile("istock.dbf"); }, 1,
       ": not a Talvik data directory: istock.dbf missing"},
      {"a whole sample", [](DataDir& d) { d.writeSample(20); }, 0, ": sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataDir dir;
    c.fill(dir);
    // The command's output files go to a second directory, so they do not appear in the one being
    // checked.
    DataDir scratch;
    Result r = runCommand(std::string(VORN_CHECK_BINARY) + " " + shellQuote(dir.path()), scratch);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(dir.path() + c.line + "\n"), std::string::npos) << r.output;
  }
}

// A redo file an unfinished run of vorn left is named by the check and by the
// count of a branch, with status 1 even where the tables hold nothing of the
// branch: its changes are still to be written into them.
TEST(VornCheck, ARedoFileLeftBehindIsReported) {
  DataDir dir;
  dir.fillMissingTables();
  DataDir scratch;
  const std::string check = std::string(VORN_CHECK_BINARY) + " " + shellQuote(dir.path());
  const Result before = runCommand(check + " --branch K", scratch);
  EXPECT_EQ(before.status, 0) << before.output;
  dir.setBytes("vorn.redo", "VORNREDO");
  for (const char* args : {"", " --branch K"}) {
    SCOPED_TRACE(args);
    const Result r = runCommand(check + args, scratch);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.rfind("vorn.redo: left by a run of vorn that did not finish: its last changes are waiting "
                             "there, and running vorn in this directory completes them",
                             0),
              0u)
        << r.output;
  }
}

// The tables as python's dbfread reads them: record counts and the sum of the
// customers' balances agree with our reader. Skipped where dbfread is absent.
TEST(VornSample, IndependentReaderAgrees) {
  // Debian's module lives with Debian's python, which need not be first on the PATH.
  const std::string python =
      std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0 ? "/usr/bin/python3" : "python3";
  // Covers the fallback too: when neither interpreter can import dbfread, the test is skipped, not
  // failed.
  if (std::system((python + " -c 'import dbfread' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "python3-dbfread is absent";
  DataDir dir;
  dir.writeSample(300, 2);
  // Deleted records are added to the count because DataDir::read returns them as well. The balance
  // is summed over undeleted records only, with a blank field taken as 0, and printed in whole
  // cents.
  const std::string script =
      "import sys, dbfread\n"
      "d = sys.argv[1]\n"
      "for t in ['customer','imerch','istock','isub','ijournal','cjournal','control','repairs','iappro','cinstall']:\n"
      "    f = dbfread.DBF(d + '/' + t + '.dbf', load=False, ignore_missing_memofile=True)\n"
      "    print(t, sum(1 for _ in f.records) + sum(1 for _ in f.deleted))\n"
      "c = dbfread.DBF(d + '/customer.dbf')\n"
      "def balance(r): return next(v for k, v in r.items() if k.upper() == 'BALANCE') or 0\n"
      "print('balance', round(sum(balance(r) for r in c) * 100))\n";
  // The temporary stream closes at the end of this statement, so the script is completely on disk
  // before python starts.
  std::ofstream(dir.file("read.py")) << script;
  Result r = runCommand(python + " " + shellQuote(dir.file("read.py")) + " " + shellQuote(dir.path()), dir);
  ASSERT_EQ(r.status, 0) << r.output;
  std::ostringstream expected;
  // The same tables in the same order as in the script, since the two outputs are compared as one
  // text.
  for (const char* t :
       {"customer", "imerch", "istock", "isub", "ijournal", "cjournal", "control", "repairs", "iappro", "cinstall"})
    expected << t << " " << dir.read(t).size() << "\n";
  long long balance = 0;
  for (const Record& c : dir.read("customer"))
    if (!c.deleted) balance += std::llround(c.get("balance").n() * 100);
  expected << "balance " << balance << "\n";
  EXPECT_EQ(r.output, expected.str());
}

}  // namespace
}  // namespace vorn::test

// The command line of the real binary: --help, --version and anything else.
// None of these may need a terminal or touch a file, so they run with no
// terminal at all (stdin from /dev/null, output into pipes, TERM unset) in an
// empty directory that must stay empty.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(CommandLine, AnyOtherArgumentIsRefusedWithUsageOnStderr) {
  for (const char* args : {"-h", "--verbose", "K", "--help extra", "--version --help", "''"}) {
    SCOPED_TRACE(args);
    const Outcome onStdout = RunVorn(dir_.path(), args, "2>/dev/null");
    EXPECT_EQ(onStdout.status, 3);
    EXPECT_EQ(onStdout.out, "") << "nothing on stdout";
    const Outcome onStderr = RunVorn(dir_.path(), args, "2>&1 >/dev/null");
    EXPECT_EQ(onStderr.status, 3);
    EXPECT_NE(onStderr.out.find("Usage: vorn"), std::string::npos);
  }
}

TEST_F(CommandLine, HelpListsEveryOptionOnALineOfItsOwn) {
  const std::string out = RunVorn(dir_.path(), "--help", "2>/dev/null").out;
  for (const char* option : {"\n  --preview ", "\n  --backup DIR ", "\n  --report FILE ", "\n  --help ",
                             "\n  --version "}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << out.substr(start, end - start);
}

// Refused with the usage and status 3 before the terminal or any file is touched.
TEST_F(CommandLine, BadOptionsAreRefusedWithUsage) {
  for (const char* args : {"--backup", "--report", "--backup --preview", "--report --backup x", "--backup=",
                           "--report ''", "--preview extra", "--preview=yes", "--bogus", "--backup a --backup b",
                           "--preview --help"}) {
    SCOPED_TRACE(args);
    const Outcome outcome = RunVorn(dir_.path(), args, "2>&1 >/dev/null");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.out.find("Usage: vorn"), std::string::npos) << outcome.out;
  }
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
    EXPECT_EQ(outcome.out.find("Usage: vorn"), std::string::npos) << outcome.out;
  }
}

TEST_F(CommandLine, TheRunWithoutATerminalCannotStart) {
  const Outcome outcome = RunVorn(dir_.path(), "", "2>&1 >/dev/null");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(outcome.out.empty()) << "a line on stderr says why";
}

}  // namespace

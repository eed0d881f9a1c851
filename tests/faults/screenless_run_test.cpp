// The run without a screen: the screen's answers as options, vorn started with
// no terminal at all (its own session, standard input closed, output into
// files). It must leave the bytes the screen's run leaves with the same
// answers, end as Escape does on SIGTERM and SIGINT, tell every refusal, held
// table and runtime error as a line on stderr, and leave what vorn-check
// --branch counts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_support.h"
#include "tests/faults/terminal_run.h"
#include "tests/support/fixture.h"
#include "tests/support/syscall_hold.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string rightTrimmed(const std::string& s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// vorn with no terminal: a session of its own (no controlling terminal),
// standard input closed, TERM unset, standard output and error into files.
class VornWithoutTerminal {
 public:
  VornWithoutTerminal(const DataDir& dir, const std::vector<std::string>& args) {
    std::random_device device;
    work_ = (fs::temp_directory_path() / ("vorn-screenless-" + std::to_string(device()))).string();
    fs::create_directories(work_);
    const std::string out = work_ + "/out";
    const std::string err = work_ + "/err";
    std::vector<std::string> argv{VORN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(120);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::close(o);
      ::close(e);
      ::close(0);
      ::unsetenv("TERM");
      ::execv(raw[0], raw.data());
      ::_exit(121);
    }
  }
  ~VornWithoutTerminal() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(work_, ec);
  }
  VornWithoutTerminal(const VornWithoutTerminal&) = delete;
  VornWithoutTerminal& operator=(const VornWithoutTerminal&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status; -1 when it ended otherwise or not within two minutes.
  int wait() {
    for (int i = 0; !status_ && i < 12000; ++i) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status_.value_or(-1);
  }
  bool waitForErrors(const std::string& text) const {
    for (int i = 0; i < 3000; ++i) {
      if (errors().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  std::string output() const { return fileText(work_ + "/out"); }
  std::string errors() const { return fileText(work_ + "/err"); }

 private:
  std::string work_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// vorn-check DIR --branch K: its status, and its six counts in their order
// (items, stock lines, customers, repairs, appros, instalments).
struct BranchCheck {
  int status = -1;
  std::vector<long long> counts;
  std::string text;
};

BranchCheck checkBranch(const DataDir& dir, const std::string& branch = "K") {
  BranchCheck check;
  const std::string command = shellQuote(VORN_CHECK_BINARY) + " " + shellQuote(dir.path()) + " --branch " + branch;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return check;
  std::array<char, 4096> buffer{};
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) check.text.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  check.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  for (const std::string& line : linesOf(check.text)) {
    const size_t digits = line.find_last_not_of("0123456789");
    if (digits != std::string::npos && digits + 1 < line.size() && line.find(':') == std::string::npos)
      check.counts.push_back(std::stoll(line.substr(digits + 1)));
  }
  return check;
}

// The count of a report line (" Merchandise:" or "   Std Stock:"), as printed.
long long reportCount(const std::vector<std::string>& lines, const std::string& label) {
  for (const std::string& line : lines) {
    if (line.rfind(label, 0) == 0) return std::stoll(line.substr(13, 10));
  }
  ADD_FAILURE() << "no line " << label;
  return -1;
}

// What became of each kind of data, the last seven lines of stderr: a kind's
// name, padded, then its outcome.
const std::vector<std::string> kKindNames{"merchandise",       "standard stock", "negative standard stock",
                                          "customer balances", "repairs",        "appros",
                                          "instalments"};
std::vector<std::string> kindOutcomes(const std::vector<std::string>& lines) {
  std::vector<std::string> outcomes;
  if (lines.size() < kKindNames.size()) return outcomes;
  const size_t first = lines.size() - kKindNames.size();
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    const std::string& line = lines[first + i];
    std::string name = kKindNames[i];
    name.resize(25, ' ');
    if (line.rfind(name, 0) != 0) return {};
    outcomes.push_back(line.substr(name.size()));
  }
  return outcomes;
}

// One set of answers, typed on the screen and given as options.
struct Answers {
  const char* name;
  std::vector<std::string> options;
  // Types the answers on the screen up to the confirmation.
  void (*typeOnTheScreen)(TmuxSession& vorn);
};

void PrintTo(const Answers& answers, std::ostream* os) { *os << answers.name; }

void typeFullForm(TmuxSession& vorn) {
  ASSERT_TRUE(vorn.waitFor(kModePrompt)) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  ASSERT_TRUE(vorn.waitFor("This WAS a donor branch")) << vorn.screenText();
  vorn.type("k5");
  vorn.sendKeys({"Enter"});
  vorn.type("7.5");
  vorn.sendKeys({"Enter"});
  vorn.type("yynyy");
  ASSERT_TRUE(vorn.waitFor("All right to proceed?")) << vorn.screenText();
}

void typeNegativeStockForm(TmuxSession& vorn) {
  ASSERT_TRUE(vorn.waitFor(kModePrompt)) << vorn.screenText();
  vorn.type("Y");
  ASSERT_TRUE(vorn.waitFor("Enter the branch to un-expense")) << vorn.screenText();
  vorn.type("k");
  ASSERT_TRUE(vorn.waitFor("All right to proceed?")) << vorn.screenText();
}

class ScreenlessRun : public ::testing::TestWithParam<Answers> {};

TEST_P(ScreenlessRun, LeavesTheBytesOfTheScreensRunWithTheSameAnswers) {
  DataDir onTheScreen;
  DataDir withoutScreen;
  onTheScreen.writeSample(3000, 7);
  withoutScreen.writeSample(3000, 7);
  std::vector<std::string> screen;
  {
    TmuxSession vorn(shellQuote(VORN_BINARY), onTheScreen.path());
    ASSERT_NO_FATAL_FAILURE(GetParam().typeOnTheScreen(vorn));
    vorn.type("Y");
    ASSERT_TRUE(vorn.waitFor(kReportPrompt, std::chrono::seconds(60))) << vorn.screenText();
    screen = vorn.screen();
    vorn.sendKeys({"Enter"});
    ASSERT_TRUE(vorn.waitFor(kLastPrompt)) << vorn.screenText();
    vorn.sendKeys({"x"});
    ASSERT_EQ(vorn.waitExit(), 0);
  }
  VornWithoutTerminal vorn(withoutScreen, GetParam().options);
  ASSERT_EQ(vorn.wait(), 0) << vorn.errors();
  EXPECT_EQ(changedFiles(onTheScreen.snapshot(), withoutScreen.snapshot()), std::vector<std::string>{});
  EXPECT_EQ(withoutScreen.check(), std::vector<std::string>{});

  // Standard output: the report's lines as the screen shows them, from row 1 on.
  const std::vector<std::string> report = linesOf(vorn.output());
  ASSERT_GT(report.size(), 17u) << vorn.output();
  // (The screen's rows are read without their trailing blanks.)
  for (size_t i = 0; i < report.size(); ++i)
    EXPECT_EQ(rightTrimmed(report[i]), rightTrimmed(screen.at(i + 1))) << "line " << i;
  // Standard error: the banner of each phase that ran, then what became of each kind.
  std::vector<std::string> errors = linesOf(vorn.errors());
  const std::vector<std::string> outcomes = kindOutcomes(errors);
  ASSERT_EQ(outcomes.size(), kKindNames.size()) << vorn.errors();
  for (const std::string& outcome : outcomes)
    EXPECT_TRUE(outcome.rfind("done: ", 0) == 0 || outcome == "skipped: not chosen") << outcome;
  errors.resize(errors.size() - kKindNames.size());
  // Nobody types keys here: no line tells of one.
  EXPECT_EQ(vorn.errors().find("Escape"), std::string::npos) << vorn.errors();
  for (const std::string& line : errors) {
    bool banner = false;
    for (const std::string& b : phaseBanners()) banner = banner || line.rfind(b, 0) == 0;
    EXPECT_TRUE(banner) << line;
  }
  EXPECT_NE(vorn.errors().find(GetParam().options[0] == "--negative-stock" ? phaseBanners()[1] : phaseBanners()[0]),
            std::string::npos)
      << vorn.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScreenlessRun,
    ::testing::Values(Answers{"FullForm",
                              {"--branch", "K", "--bin", "5", "--rate", "7.5", "--remove",
                               "merchandise,stock,repairs,appros", "--yes"},
                              typeFullForm},
                      Answers{"NegativeStock", {"--negative-stock", "--branch", "K", "--yes"}, typeNegativeStockForm}),
    [](const auto& info) { return std::string(info.param.name); });

// --preview, --backup and --report as on the screen: a preview changes no byte
// and its kept report says what would go; a backup holds every file as it was.
TEST(ScreenlessOptions, PreviewBackupAndReportWorkAsOnTheScreen) {
  DataDir dir;
  dir.writeSample(3000, 7);
  const auto before = dir.snapshot();
  const std::string report = dir.path() + "-report.txt";
  {
    VornWithoutTerminal preview(dir, {"--branch", "K", "--yes", "--preview", "--report", report});
    ASSERT_EQ(preview.wait(), 0) << preview.errors();
    EXPECT_NE(preview.output().find(" Note: The following data WOULD BE deleted from branch: K\n"), std::string::npos)
        << preview.output();
  }
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  const std::string kept = fileText(report);
  std::remove(report.c_str());
  EXPECT_NE(kept.find("Mode: preview (nothing is changed), remove the whole branch"), std::string::npos) << kept;
  EXPECT_NE(kept.find("Answers: branch K, bin to keep 0, exchange rate 1.000"), std::string::npos) << kept;
  EXPECT_NE(kept.find("Ended: normal end (exit status 0)"), std::string::npos) << kept;

  const std::string backup = dir.path() + "-backup";
  VornWithoutTerminal run(dir, {"--branch", "K", "--yes", "--backup", backup});
  ASSERT_EQ(run.wait(), 0) << run.errors();
  EXPECT_NE(run.errors().find("Backing up imerch.dbf into " + backup), std::string::npos) << run.errors();
  EXPECT_NE(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  for (const auto& entry : fs::directory_iterator(backup)) {
    const std::string name = entry.path().filename().string();
    if (name == "vorn.manifest") continue;  // the backup's own: what each copy holds
    ASSERT_TRUE(before.count(name)) << name;
    EXPECT_EQ(fileText(entry.path().string()), before.at(name)) << name;
  }
  EXPECT_TRUE(fs::exists(fs::path(backup) / "imerch.dbf"));
  EXPECT_TRUE(fs::exists(fs::path(backup) / "vorn.manifest"));
  fs::remove_all(backup);
}

// SIGTERM or SIGINT in the middle of the write-off: the run ends as after
// Escape (the interruption's alert as a line, the report with the Escape
// caution, status 2); vorn-check counts what the report did not write off, and
// a rerun finishes the job with the bytes of a run never interrupted.
class ScreenlessSignal : public ::testing::TestWithParam<int> {};

TEST_P(ScreenlessSignal, EndsTheRunAsEscapeAndARerunFinishesTheJob) {
  DataDir dir;
  DataDir uninterrupted;
  uninterrupted.writeSample(100000, 7);
  for (const auto& [name, bytes] : uninterrupted.snapshot()) dir.setBytes(name, bytes);
  const std::vector<std::string> answers{"--branch", "K", "--yes"};
  {
    VornWithoutTerminal whole(uninterrupted, answers);
    ASSERT_EQ(whole.wait(), 0) << whole.errors();
  }
  const BranchCheck before = checkBranch(dir);
  ASSERT_EQ(before.status, 1) << before.text;
  ASSERT_EQ(before.counts.size(), 6u) << before.text;
  EXPECT_GT(before.counts[0], 0) << before.text;

  {
    VornWithoutTerminal vorn(dir, answers);
    {
      SyscallHold hold(vorn.pid());
      if (hold.traced()) {
        ASSERT_TRUE(hold.holdAt(isBatchWrite(dir))) << vorn.errors();
      } else {
        ASSERT_TRUE(vorn.waitForErrors(phaseBanners()[0])) << vorn.errors();
      }
      ::kill(vorn.pid(), GetParam());
    }
    ASSERT_EQ(vorn.wait(), 2) << vorn.errors();
    EXPECT_NE(vorn.errors().find(std::string("vorn: ") + kInterrupted), std::string::npos) << vorn.errors();
    EXPECT_EQ(vorn.errors().find("Press enter"), std::string::npos) << "no keyboard hint: " << vorn.errors();
    const std::vector<std::string> report = linesOf(vorn.output());
    EXPECT_NE(vorn.output().find(" CAUTION: The deletion program was interrupted by Escape key.\n"), std::string::npos)
        << vorn.output();
    const long long written = reportCount(report, " Merchandise:");
    EXPECT_GT(written, 0);
    EXPECT_EQ(reportCount(report, "   Std Stock:"), 0);

    // What is left: the items the report did not count, everything else untouched.
    const BranchCheck after = checkBranch(dir);
    EXPECT_EQ(after.status, 1) << after.text;
    std::vector<long long> expected = before.counts;
    expected[0] -= written;
    EXPECT_EQ(after.counts, expected) << after.text;
  }
  EXPECT_EQ(dir.check(), std::vector<std::string>{});

  VornWithoutTerminal rerun(dir, answers);
  ASSERT_EQ(rerun.wait(), 0) << rerun.errors();
  EXPECT_EQ(changedFiles(uninterrupted.snapshot(), dir.snapshot()), std::vector<std::string>{});
  const BranchCheck done = checkBranch(dir);
  EXPECT_EQ(done.status, 0) << done.text;
  EXPECT_EQ(done.counts, std::vector<long long>(6, 0)) << done.text;
}

INSTANTIATE_TEST_SUITE_P(Signals, ScreenlessSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

// Escape on the screen in the middle of the write-off: vorn-check counts the
// items the report did not write off and everything of the later phases. The
// key is typed while the merchandise phase shows its progress, the program held
// there until the key has reached its terminal: the phase's next poll finds it.
TEST(BranchCheck, CountsWhatAnEscapeMidRunLeft) {
  DataDir dir;
  dir.writeSample(100000, 7);
  const BranchCheck before = checkBranch(dir);
  ASSERT_EQ(before.counts.size(), 6u) << before.text;
  VornOnTerminal vorn(dir);
  ASSERT_TRUE(vorn.startRemovalOfKInTheMerchandise([&] {
    vorn.session().sendKeys({"Escape"});
    EXPECT_TRUE(vorn.typedKeysArrived());
  })) << vorn.session().screenText();
  ASSERT_TRUE(vorn.session().waitFor(kInterrupted)) << vorn.session().screenText();
  vorn.session().sendKeys({"Enter"});
  ASSERT_TRUE(vorn.session().waitFor(kReportPrompt)) << vorn.session().screenText();
  std::vector<std::string> screen = vorn.session().screen();
  EXPECT_EQ(vorn.finishReport(), 2);
  const long long written = reportCount(screen, " Merchandise:");
  EXPECT_GT(written, 0);

  const BranchCheck after = checkBranch(dir);
  EXPECT_EQ(after.status, 1) << after.text;
  std::vector<long long> expected = before.counts;
  expected[0] -= written;
  EXPECT_EQ(after.counts, expected) << after.text;
}

// Before a run, and after one: every count, then all zero (status 0).
TEST(BranchCheck, CountsEachKindBeforeARunAndNothingAfter) {
  DataDir dir;
  dir.write("imerch", {Row{{"loc", "K"}, {"in_stock", true}, {"bin", 0}},
                       Row{{"loc", "K"}, {"in_stock", true}, {"bin", 5}},   // kept with --bin 5
                       Row{{"loc", "K"}, {"in_stock", false}, {"bin", 0}},  // written off already
                       Row{{"loc", "KM"}, {"in_stock", true}, {"bin", 0}},
                       Row{{"loc", "K"}, {"in_stock", true}, {"bin", 0}}.deleted()});
  dir.write("istock", {Row{{"qty_K", 3}, {"on_hand", 3}, {"in_stock", true}},
                       Row{{"qty_K", -2}, {"on_hand", 1}, {"in_stock", true}},
                       Row{{"qty_K", 4}, {"on_hand", 4}, {"bin", 5}, {"in_stock", true}},
                       Row{{"qty_K", 0}, {"qty_B", 6}, {"on_hand", 6}, {"in_stock", true}}});
  dir.write("customer", {Row{{"cus", 11}, {"branch", "K"}, {"balance", 20}, {"bal_30", 20}},
                         Row{{"cus", 12}, {"branch", "K"}, {"balance", 0}},
                         Row{{"cus", 13}, {"branch", "B"}, {"balance", 9}, {"bal_30", 9}}});
  dir.write("repairs", {Row{{"cus", 11}, {"inv_no", 0}}, Row{{"cus", 12}, {"inv_no", -2}},
                        Row{{"cus", 13}, {"inv_no", 0}}});
  dir.write("iappro", {Row{{"cus", 12}, {"returned", false}}, Row{{"cus", 12}, {"returned", true}}});
  dir.write("cinstall", {Row{{"cus", 11}, {"paid", false}}, Row{{"cus", 11}, {"paid", false}},
                         Row{{"cus", 13}, {"paid", false}}});
  dir.write("control", {Row{}, Row{{"bal_upto30", 29}, {"bal_total", 29}}});
  dir.fillMissingTables();
  const BranchCheck before = checkBranch(dir);
  EXPECT_EQ(before.status, 1) << before.text;
  EXPECT_EQ(before.counts, (std::vector<long long>{2, 3, 1, 1, 1, 2})) << before.text;

  VornWithoutTerminal vorn(dir, {"--branch", "K", "--bin", "5", "--yes"});
  ASSERT_EQ(vorn.wait(), 0) << vorn.errors();
  const BranchCheck after = checkBranch(dir);
  EXPECT_EQ(after.counts, (std::vector<long long>{1, 1, 0, 0, 0, 0})) << "bin 5 kept; " << after.text;
  // Without --bin the goods left are named by their bin: all in the bin kept.
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.text.find("\nbins of the items left: 5 (1)\nbins of the stock lines left: 5 (1)\n"),
            std::string::npos)
      << after.text;
  EXPECT_NE(after.text.find(": 2 records of branch K are left, all goods in bin 5: what a run keeping bin 5 keeps"),
            std::string::npos)
      << after.text;
  const std::string command = shellQuote(VORN_CHECK_BINARY) + " " + shellQuote(dir.path()) + " --branch K --bin 5";
  EXPECT_EQ(WEXITSTATUS(std::system((command + " >/dev/null").c_str())), 0);
}

// Before the run, without --bin, the bins of what is left are named: goods of
// no bin and of bin 5, so not only kept goods.
TEST(BranchCheck, WithoutBinNamesTheBinsOfTheGoodsLeft) {
  DataDir dir;
  dir.write("imerch", {Row{{"loc", "K"}, {"in_stock", true}, {"bin", 0}}, Row{{"loc", "K"}, {"in_stock", true}, {"bin", 5}},
                       Row{{"loc", "K"}, {"in_stock", true}, {"bin", 5}}});
  dir.write("istock", {Row{{"qty_K", 3}, {"on_hand", 3}, {"in_stock", true}, {"bin", 12}}});
  dir.fillMissingTables();
  const BranchCheck check = checkBranch(dir);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.text.find("\nbins of the items left: none (1), 5 (2)\nbins of the stock lines left: 12 (1)\n"),
            std::string::npos)
      << check.text;
  EXPECT_NE(check.text.find(": 4 records of branch K are left\n"), std::string::npos) << check.text;
}

// vorn -C DATADIR works there, from anywhere: a script needs no cd. The report
// file is taken from where vorn was started; a data directory that is not
// there is one line and status 2, before anything is touched.
TEST(ScreenlessOptions, MinusCNamesTheDataDirectory) {
  DataDir dir;
  dir.writeSample(300, 7);
  DataDir start;
  const std::string vorn = "cd " + shellQuote(start.path()) + " && env -u TERM " + shellQuote(VORN_BINARY);
  EXPECT_EQ(WEXITSTATUS(std::system((vorn + " -C " + shellQuote(dir.path()) +
                                     " --branch K --yes --report tonight.txt </dev/null >/dev/null 2>&1")
                                        .c_str())),
            0);
  // The record of the night of a run without a screen: each kind with its count, the times from the confirmation.
  const std::string kept = fileText(start.file("tonight.txt"));
  EXPECT_NE(kept.find("Ended: normal end (exit status 0)"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\nEach kind of data:\n  merchandise              done: "), std::string::npos) << kept;
  EXPECT_NE(kept.find("\n  customer balances        done: 1 customer\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find(" from the confirmation\n"), std::string::npos) << kept;
  EXPECT_EQ(checkBranch(dir).status, 0) << checkBranch(dir).text;

  const std::string missing = start.path() + "/no-such-shop";
  const std::string errors = start.file("errors.txt");
  EXPECT_EQ(WEXITSTATUS(std::system(
                (vorn + " -C " + shellQuote(missing) + " --branch K --yes </dev/null >/dev/null 2>" + shellQuote(errors))
                    .c_str())),
            2);
  EXPECT_EQ(fileText(errors), "vorn: the data directory '" + missing + "' cannot be used: there is no such directory\n");
}

// Without a screen the retail system's indexes the run left out of date are
// named on standard error, before each kind's outcome; one still current is not.
TEST(ScreenlessOptions, NamesTheRetailSystemsIndexesNeedingTheirReindex) {
  DataDir dir;
  dir.writeSample(300, 7);
  dir.writeIndex("imerch", "imcust.ntx", "STR(CUSTOMER,5)+CODE");
  dir.writeIndex("imerch", "imcode.ntx", "CODE");
  VornWithoutTerminal vorn(dir, {"--branch", "K", "--yes"});
  ASSERT_EQ(vorn.wait(), 0) << vorn.errors();
  const std::vector<std::string> lines = linesOf(vorn.errors());
  ASSERT_GT(lines.size(), kKindNames.size());
  EXPECT_EQ(lines[lines.size() - kKindNames.size() - 1],
            "vorn: imcust.ntx over imerch, key \"STR(CUSTOMER,5)+CODE\": needs the retail system's reindex (its key "
            "uses customer, which the run changed)");
  EXPECT_EQ(vorn.errors().find("imcode.ntx"), std::string::npos) << vorn.errors();
}

// vorn-check's branch and bin are checked as vorn checks them; bad use is status 2.
TEST(BranchCheck, BadUseIsRefusedWithStatus2) {
  DataDir dir;
  dir.writeSample(50);
  for (const char* args : {"--branch L", "--branch KK", "--branch", "--bin 5", "--branch K --bin 1000",
                           "--branch K --bin x", "--branch K --no-values", "--branch K --branch M"}) {
    SCOPED_TRACE(args);
    const std::string command =
        shellQuote(VORN_CHECK_BINARY) + " " + shellQuote(dir.path()) + " " + args + " >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
  }
}

// The outcomes of a run with every kind but negative stock chosen, stopped before any change.
const std::vector<std::string> kNoneReached{
    "not reached: the run stopped before it", "not reached: the run stopped before it", "skipped: not chosen",
    "not reached: the run stopped before it", "not reached: the run stopped before it",
    "not reached: the run stopped before it", "not reached: the run stopped before it"};

// What stops a run without a screen before any change is one line on stderr
// naming the file and the reason, with the README's status, and nothing
// changes: each kind's outcome after it says that none was reached.
TEST(ScreenlessStop, EachRefusalHeldTableAndRuntimeErrorIsALineOnStderr) {
  struct Case {
    const char* name;
    void (*setUp)(DataDir& dir);
    int status;
    const char* line;
    bool confirmed;  // the answers were taken: each kind's outcome follows, none reached
  };
  const Case cases[] = {
      {"not the data directory", [](DataDir& dir) { dir.removeFile("istock.dbf"); }, 2,
       "vorn: This program must be executed while logged into the default Talvik data directory.\n", false},
      {"a missing index", [](DataDir& dir) { dir.removeFile("repcus.ntx"); }, 1,
       "File: repcus.ntx. Nothing has been changed: the run stops before its first change. [Cancel]\n", true},
      {"a damaged table", [](DataDir& dir) { dir.setBytes("iappro.dbf", dir.bytes("iappro.dbf").substr(0, 20)); },
       1, "File: iappro.dbf. Nothing has been changed: the run stops before its first change. [Cancel]\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    dir.writeSample(300, 7);
    c.setUp(dir);
    const auto before = dir.snapshot();
    VornWithoutTerminal vorn(dir, {"--branch", "K", "--yes"});
    EXPECT_EQ(vorn.wait(), c.status);
    const std::vector<std::string> lines = linesOf(vorn.errors());
    ASSERT_EQ(lines.size(), c.confirmed ? 1 + kKindNames.size() : 1u) << vorn.errors();
    if (c.confirmed) {
      EXPECT_EQ(kindOutcomes(lines), kNoneReached) << vorn.errors();
    }
    EXPECT_NE((lines[0] + "\n").find(c.line), std::string::npos) << vorn.errors();
    EXPECT_EQ(lines[0].rfind("vorn: ", 0), 0u) << lines[0];
    EXPECT_EQ(vorn.output(), "");
    EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  }
}

TEST(ScreenlessStop, ATableAnotherProgramHoldsIsALineOnStderrAndStatus2) {
  DataDir dir;
  dir.writeSample(300, 7);
  const auto before = dir.snapshot();
  const int held = ::open(dir.file("isub.dbf").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  VornWithoutTerminal vorn(dir, {"--branch", "K", "--yes"});
  EXPECT_EQ(vorn.wait(), 2);
  ::close(held);
  const std::vector<std::string> lines = linesOf(vorn.errors());
  ASSERT_EQ(lines.size(), 1 + kKindNames.size()) << vorn.errors();
  EXPECT_EQ(lines[0], "vorn: Unable to gain exclusive access to isub.dbf try again later");
  EXPECT_EQ(kindOutcomes(lines), kNoneReached) << vorn.errors();
  EXPECT_EQ(vorn.output(), "");
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

// A side table of the sweep held: the run goes on without that kind, its last
// lines name the kind and the table, and it ends with the status of a kind
// skipped; every other kind is done.
TEST(ScreenlessStop, AKindSkippedForAHeldTableIsNamedAndEndsWithStatus4) {
  DataDir dir;
  dir.writeSample(300, 7);
  const int held = ::open(dir.file("iappro.dbf").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  VornWithoutTerminal vorn(dir, {"--branch", "K", "--yes"});
  EXPECT_EQ(vorn.wait(), 4);
  ::close(held);
  const std::vector<std::string> outcomes = kindOutcomes(linesOf(vorn.errors()));
  ASSERT_EQ(outcomes.size(), kKindNames.size()) << vorn.errors();
  EXPECT_EQ(outcomes[5], "skipped: iappro.dbf is held by another program; run vorn for the branch later");
  for (size_t kind : {0, 1, 3, 4, 6}) EXPECT_EQ(outcomes[kind].rfind("done: ", 0), 0u) << outcomes[kind];
  EXPECT_NE(vorn.output().find(" DELETION REPORT"), std::string::npos);
}

}  // namespace
}  // namespace vorn::test

// The operator's safety net on a real terminal (tmux): a preview and then the
// real run with the same answers; a backup, a run and a restore; the report
// kept in a file, checked line by line against the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/operator.h"
#include "tests/support/screen_text.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// The report on the screen: its rows from the title down to the last one before
// the bell row, trimmed.
std::vector<std::string> ReportRows(const std::vector<std::string>& screen) {
  std::vector<std::string> rows;
  for (size_t r = 2; r < screen.size() && screen[r].find("(Press Return to quit)") == std::string::npos; ++r)
    rows.push_back(trimmedRow(screen[r]));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The figures: the report without its note and the preview's line.
std::vector<std::string> Figures(std::vector<std::string> rows) {
  std::erase_if(rows, [](const std::string& r) { return r.find(" Note:") == 0 || r.find(" PREVIEW:") == 0; });
  return rows;
}

// One entry of the report file: its heading lines, the report's lines, what
// became of each kind of data, the end lines.
struct Entry {
  std::vector<std::string> heading, report, kinds, ending;
};

std::vector<Entry> Entries(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string line;
  int part = 0;
  while (std::getline(in, line)) {
    if (line.rfind("==== vorn ", 0) == 0) {
      entries.emplace_back();
      part = 0;
    }
    if (entries.empty()) continue;
    Entry& e = entries.back();
    if (part == 0 && line.empty()) {
      part = 1;
    } else if (part == 1 && line == "Each kind of data:") {
      part = 3;
      continue;
    } else if ((part == 1 || part == 3) && line.rfind("Interrupted: ", 0) == 0) {
      part = 2;
    }
    if (part == 0) e.heading.push_back(line);
    if (part == 1 && !(e.report.empty() && line.empty())) e.report.push_back(line);
    if (part == 3 && !line.empty()) e.kinds.push_back(line);
    if (part == 2 && !line.empty()) e.ending.push_back(line);
  }
  for (Entry& e : entries)
    while (!e.report.empty() && e.report.back().empty()) e.report.pop_back();
  return entries;
}

// The report file's lines stand on the screen as they are, trailing blanks included.
void ExpectLinesAsOnScreen(const std::vector<std::string>& lines, const std::vector<std::string>& screen) {
  ASSERT_LE(lines.size() + 2, screen.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("report line " + std::to_string(i) + ": \"" + lines[i] + "\"");
    const std::string& row = screen[i + 2];
    EXPECT_EQ(row.substr(0, lines[i].size()), lines[i]);
    EXPECT_EQ(trimmedRow(row), trimmedRow(lines[i]));
  }
}

class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.writeSample(400);
    original_ = dir_.snapshot();
  }
  // vorn with `args` in the data directory, through the parameters screen for branch K.
  std::unique_ptr<TmuxSession> Start(const std::string& args) {
    auto vorn = std::make_unique<TmuxSession>(shellQuote(VORN_BINARY) + " " + args, dir_.path());
    EXPECT_TRUE(StartFullRun(*vorn, "k"));
    return vorn;
  }
  std::string Outside(const std::string& name) const { return (fs::path(work_.path()) / name).string(); }

  DataDir dir_;
  DataDir work_;  // for backups and report files, outside the data directory
  std::map<std::string, std::string> original_;
};

TEST_F(Safety, APreviewChangesNothingAndShowsTheFiguresOfTheRealRunAfterIt) {
  const std::string report = Outside("report.txt");
  std::vector<std::string> previewScreen;
  {
    auto vorn = Start("--preview --report " + shellQuote(report));
    ASSERT_TRUE(vorn->waitFor("(Press Return to quit)", std::chrono::seconds(60))) << vorn->screenText();
    previewScreen = vorn->screen();
    ASSERT_TRUE(LeaveReport(*vorn));
    EXPECT_EQ(vorn->waitExit(), 0);
  }
  EXPECT_EQ(changedFiles(original_, dir_.snapshot()), std::vector<std::string>{}) << "the preview changed a file";
  const std::vector<std::string> preview = ReportRows(previewScreen);
  ASSERT_GE(preview.size(), 5u);
  EXPECT_EQ(preview[2], " Note: The following data WOULD BE deleted from branch: K");
  EXPECT_EQ(preview[3], " PREVIEW: nothing has been changed. Run vorn without --preview to delete it.");

  std::vector<std::string> realScreen;
  {
    auto vorn = Start("--report " + shellQuote(report));
    ASSERT_TRUE(vorn->waitFor("(Press Return to quit)", std::chrono::seconds(60))) << vorn->screenText();
    realScreen = vorn->screen();
    ASSERT_TRUE(LeaveReport(*vorn));
    EXPECT_EQ(vorn->waitExit(), 0);
  }
  const std::vector<std::string> real = ReportRows(realScreen);
  EXPECT_EQ(real[2], " Note: The following data HAS been deleted from branch: K");
  EXPECT_EQ(Figures(preview), Figures(real));
  EXPECT_NE(real[9].substr(13), "         0          0.00          0.00") << "the sample has merchandise at K";
  EXPECT_EQ(dir_.check(), std::vector<std::string>{});

  // Both reports kept, each as its screen showed it.
  const std::vector<Entry> entries = Entries(fileText(report));
  ASSERT_EQ(entries.size(), 2u);
  ExpectLinesAsOnScreen(entries[0].report, previewScreen);
  ExpectLinesAsOnScreen(entries[1].report, realScreen);
  EXPECT_EQ(entries[0].report.size(), preview.size());
  EXPECT_EQ(entries[1].report.size(), real.size());
  for (const Entry& e : entries) {
    ASSERT_EQ(e.heading.size(), 6u);
    EXPECT_EQ(e.heading[1], "Data directory: " + fs::canonical(dir_.path()).string());
    EXPECT_EQ(e.heading[3],
              "Answers: branch K, bin to keep 0, exchange rate 1.000, merchandise Y, standard stock Y, customers Y, "
              "repairs Y, appros Y");
    EXPECT_EQ(e.heading[4], "Version: vorn " VORN_VERSION);
    EXPECT_EQ(e.heading[5], "Backup: none asked");
    ASSERT_EQ(e.ending.size(), 3u);
    EXPECT_EQ(e.ending[0], "Interrupted: no");
    EXPECT_EQ(e.ending[1].rfind("Started: " + e.heading[0].substr(e.heading[0].find(", ") + 2, 19) + ", confirmed: ", 0),
              0u)
        << e.ending[1];
    EXPECT_TRUE(e.ending[1].ends_with(" from the confirmation")) << e.ending[1];
    ASSERT_EQ(e.kinds.size(), 7u);
    EXPECT_EQ(e.kinds[0].rfind("  merchandise              done: ", 0), 0u) << e.kinds[0];
    EXPECT_EQ(e.kinds[2], "  negative standard stock  skipped: not chosen");
    EXPECT_EQ(e.ending[2], "Ended: normal end (exit status 0)");
  }
  EXPECT_EQ(entries[0].heading[2], "Mode: preview (nothing is changed), remove the whole branch");
  EXPECT_EQ(entries[1].heading[2], "Mode: run, remove the whole branch");
}

TEST_F(Safety, ABackupARunAndARestoreGiveTheDirectoryAsItWas) {
  const std::string backup = Outside("backup/of/tonight");
  // A memo file beside a table the run opens goes with it; one of a table the run
  // does not open (the switches) stays out, as do files of no table.
  dir_.setBytes("CUSTOMER.DBT", std::string(512, 'm'));
  original_ = dir_.snapshot();
  {
    auto vorn = Start("--backup " + shellQuote(backup));
    ASSERT_TRUE(LeaveReport(*vorn));
    EXPECT_EQ(vorn->waitExit(), 0);
  }
  EXPECT_NE(changedFiles(original_, dir_.snapshot()), std::vector<std::string>{});
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(backup))
    if (entry.path().filename() != "vorn.manifest") copied.push_back(entry.path().filename().string());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"CUSTOMER.DBT", "cinstall.dbf", "cinstall.ntx", "cjcusnum.ntx",
                                              "cjournal.dbf", "control.dbf", "customer.dbf", "iappro.dbf",
                                              "iappro.ntx", "ijournal.dbf", "imerch.dbf", "istock.dbf", "isub.dbf",
                                              "isubcode.ntx", "repairs.dbf", "repcus.ntx"}));
  for (const std::string& name : copied) EXPECT_EQ(fileText(backup + "/" + name), original_.at(name)) << name;
  // The restore as the README gives it: vorn --restore in the data directory.
  const std::string restore = "cd " + shellQuote(dir_.path()) + " && " + shellQuote(VORN_BINARY) + " --restore " +
                              shellQuote(backup) + " </dev/null >/dev/null";
  EXPECT_EQ(std::system(restore.c_str()), 0);
  EXPECT_EQ(changedFiles(original_, dir_.snapshot()), std::vector<std::string>{});
}

TEST(SafetyInterrupted, TheReportFileOfARunStoppedByEscapeSaysSo) {
  DataDir dir;
  dir.writeSample(20000);
  DataDir work;
  const std::string report = work.path() + "/report.txt";
  TmuxSession vorn(shellQuote(VORN_BINARY) + " --report " + shellQuote(report), dir.path());
  ASSERT_TRUE(StartFullRun(vorn, "k"));
  // Typed ahead with the confirmation: the write-off's first keyboard poll takes it.
  vorn.sendKeys({"Escape"});
  ASSERT_TRUE(vorn.waitFor("vorn program interrupted.")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  ASSERT_TRUE(vorn.waitFor("(Press Return to quit)")) << vorn.screenText();
  const std::vector<std::string> screen = vorn.screen();
  ASSERT_TRUE(LeaveReport(vorn));
  EXPECT_EQ(vorn.waitExit(), 2);

  // The record of the night as the screen showed it, but for what the sweep
  // would have removed: the screen lists it as chosen, the record says the
  // sweep did not begin, and what became of each kind.
  const std::vector<Entry> entries = Entries(fileText(report));
  ASSERT_EQ(entries.size(), 1u);
  std::vector<std::string> shown = entries[0].report;
  const auto other = std::find_if(shown.begin(), shown.end(), [](const std::string& line) {
    return line.rfind("Other data removed:", 0) == 0;
  });
  ASSERT_NE(other, shown.end());
  EXPECT_EQ(*other, "Other data removed: none, the customer sweep did not begin");
  *other = "Other data removed: Repairs Appros Instalments";
  ExpectLinesAsOnScreen(shown, screen);
  EXPECT_EQ(entries[0].report.size(), ReportRows(screen).size());
  EXPECT_EQ(entries[0].report.back(), " CAUTION: The deletion program was interrupted by Escape key.");
  ASSERT_EQ(entries[0].kinds.size(), 7u);
  EXPECT_EQ(entries[0].kinds[0].rfind("  merchandise              stopped part way: ", 0), 0u) << entries[0].kinds[0];
  for (size_t kind : {1, 3, 4, 5, 6})
    EXPECT_EQ(entries[0].kinds[kind].substr(27), "not reached: the run stopped before it") << entries[0].kinds[kind];
  ASSERT_EQ(entries[0].ending.size(), 4u);
  EXPECT_EQ(entries[0].ending[0], "Interrupted: yes");
  EXPECT_EQ(entries[0].ending[1], "Stopped in: the merchandise phase");
  EXPECT_EQ(entries[0].ending[2].rfind("Started: ", 0), 0u);
  EXPECT_EQ(entries[0].ending[3], "Ended: stopped by Escape (exit status 2); run vorn again to continue");
}

}  // namespace
}  // namespace vorn::test

// The Runtime: exit statuses, the default error handler and its log, the
// settings and dates, the start without a terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "console_fixture.h"
#include "runtime/platform/text_file.h"
#include "runtime/table/cursor/work_areas.h"
#include "tools/lib/dbf_writer.h"

namespace vorn::test {
namespace {

using ProgramRun = ConsoleTest;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error most of these tests throw. It permits a retry but leaves canIgnore alone, so the alert
// for it offers Cancel, Exit with LOG file and Retry, and no Ignore.
RuntimeError diskFull() {
  RuntimeError error(ErrorKind::Io, "no space left on device");
  error.operation = "DBAPPEND";
  error.file = "ijournal.dbf";
  error.canRetry = true;
  return error;
}

// A table of one C(4) field with the given records.
void writeTable(const std::filesystem::path& path, const std::vector<std::string>& records) {
  DbfWriter w(path.string(), {{"CODE", 'C', 4}}, dbf::kVersionPlain, Date::fromYmd(2024, 3, 5));
  for (const std::string& r : records) {
    w.append();
    w.set("CODE", r);
  }
  w.finish();
}

// Covers three ends of a run: main returning, _QUIT() from inside main, and an error answered with
// Cancel. The same Runtime is run three times, so a run must leave it usable for the next one.
TEST_F(ProgramRun, ExitStatusesOfTheWaysOut) {
  EXPECT_EQ(rt().run([] {}), kExitNormal);
  EXPECT_EQ(rt().run([] {
    _QUIT();
    ADD_FAILURE() << "_QUIT() returned";
  }),
            kExitStopped);
  // Keys are queued before run() because the alert takes its answer from this queue while the
  // program is running.
  screen().type(K_ESC);  // Cancel
  EXPECT_EQ(rt().run([] { guarded("DBAPPEND", [] { throw diskFull(); }); }), kExitErrorHandler);
}

// In a window that closes with the program, every way out waits for one key
// first, below the last screen; a window that stays gets no such wait.
TEST_F(ProgramRun, AWindowThatClosesWithTheProgramWaitsForAKeyAtTheEnd) {
  // Leaves a known text on the screen: 18 characters from column 20 of row 5, which is the piece
  // cut out of the captured screen below.
  auto aborted = [] {
    DEVPOS(5, 20);
    DEVOUT("Operation aborted!");
  };
  // The first run comes before closeWithProgram() and shows that no wait happens without it. The
  // wait counter belongs to the backend and spans both runs, so the later count of 1 comes from
  // the second run alone.
  EXPECT_EQ(rt().run(aborted), kExitNormal);
  EXPECT_EQ(screen().waits(), 0u);
  screen().closeWithProgram();
  screen().type('x');
  EXPECT_EQ(rt().run([&] {
    aborted();
    _QUIT();
  }),
            kExitStopped);
  ASSERT_EQ(screen().waits(), 1u);
  EXPECT_EQ(screen().screenAtWait(0)[5].substr(20, 18), "Operation aborted!");
  EXPECT_EQ(screen().screenAtWait(0)[24].substr(0, 35), "Press any key to close this window.");
  // The queued x was used up by the closing wait, so that wait really read a key.
  EXPECT_EQ(screen().keysLeft(), 0u);
}

// Checks both sides of the alert: the details carried by the error, and the options, which follow
// its canRetry and canIgnore flags. The screen is the one captured at the moment the alert waited
// for its key.
TEST_F(ProgramRun, TheErrorAlertNamesTheErrorAndOffersWhatApplies) {
  screen().type('c');
  EXPECT_EQ(rt().run([] { guarded("DBAPPEND", [] { throw diskFull(); }); }), kExitErrorHandler);
  std::string shown;
  for (const std::string& r : screen().screenAtWait(0)) shown += r + "\n";
  EXPECT_NE(shown.find("Error Io: no space left on device"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Operation: DBAPPEND"), std::string::npos);
  EXPECT_NE(shown.find("File: ijournal.dbf"), std::string::npos);
  EXPECT_NE(shown.find(" Cancel "), std::string::npos);
  EXPECT_NE(shown.find(" Exit with LOG file "), std::string::npos);
  EXPECT_NE(shown.find(" Retry "), std::string::npos);
  EXPECT_EQ(shown.find(" Ignore "), std::string::npos) << "this error cannot be ignored";
  EXPECT_FALSE(std::filesystem::exists("error.log")) << "Cancel writes no log";
}

// A field's value that cannot be read names the table and the record it is in,
// on the screen and in error.log: the operator can find it.
TEST_F(ProgramRun, AFieldErrorNamesItsTableAndRecord) {
  {
    DbfWriter w("items.dbf", {{"CODE", 'C', 4}, {"COST", 'N', 5}}, dbf::kVersionPlain, Date::fromYmd(2024, 3, 5));
    for (double cost : {1.0, 2.0}) {
      w.append();
      w.set("COST", cost);
    }
    w.finish();
  }
  std::string bytes = readFile("items.dbf");
  // Bytes 8 and 9 of a DBF header hold the header's length, low byte first; the records start
  // right after it. The casts keep a byte above 127 from turning negative.
  const size_t header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  // A record is 10 bytes: 1 for the deletion mark, 4 for CODE and 5 for COST. Skipping the header,
  // one whole record, the mark and CODE lands on COST of record 2. The replacement is also 5
  // bytes, so no later offset moves.
  bytes.replace(header + 10 + 1 + 4, 5, "  1x2");  // record 2's COST
  // The temporary stream is destroyed at the end of this statement, so the damaged bytes are on
  // file before the program opens the table.
  std::ofstream("items.dbf", std::ios::binary) << bytes;

  screen().type('e');
  // Opening the table and going to record 2 must both succeed; the bad number is only noticed when
  // the field is read, which is why the operation reported is FIELDGET.
  EXPECT_EQ(rt().run([] {
    DBUSEAREA(false, NIL, "items", NIL, false, false);
    DBGOTO(2);
    FIELDGET("cost");
  }),
            kExitErrorHandler);
  std::string shown;
  for (const std::string& r : screen().screenAtWait(0)) shown += r + "\n";
  for (const char* text : {"Operation: FIELDGET", "File: items.dbf", "Record: 2", "Field: COST", "1x2"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << " not in\n" << shown;
  const std::string log = readFile("error.log");
  EXPECT_NE(log.find("File: items.dbf"), std::string::npos) << log;
  EXPECT_NE(log.find("Record: 2"), std::string::npos) << log;
  EXPECT_EQ(log.find("File: -"), std::string::npos) << log;
}

// In a preview a failed write fails on vorn's private copy: the alert says that
// no file of the data directory was changed.
TEST_F(ProgramRun, TheErrorAlertOfAPreviewSaysTheDataDirectoryIsUntouched) {
  // The error below is thrown by hand and no write is tried, so the extra sentences in the alert
  // depend on the preview mode alone.
  rt().startPreview();
  screen().type('c');
  EXPECT_EQ(rt().run([] { guarded("DBAPPEND", [] { throw diskFull(); }); }), kExitErrorHandler);
  std::string shown;
  for (const std::string& r : screen().screenAtWait(0)) shown += r + "\n";
  EXPECT_NE(shown.find("This is a preview"), std::string::npos) << shown;
  EXPECT_NE(shown.find("no file of the data directory was changed"), std::string::npos) << shown;
}

TEST_F(ProgramRun, RetryRunsTheOperationAgainAndIgnoreSkipsIt) {
  int attempts = 0;
  // Two retries for two failures: attempts 1 and 2 throw, attempt 3 returns 7, and guarded()
  // passes that value on to its caller.
  screen().type({'r', 'r'});
  const int status = rt().run([&] {
    const int result = guarded("DBAPPEND", [&] {
      if (++attempts < 3) throw diskFull();
      return 7;
    });
    EXPECT_EQ(result, 7);
  });
  EXPECT_EQ(status, kExitNormal);
  EXPECT_EQ(attempts, 3);

  screen().type('i');
  bool after = false;
  EXPECT_EQ(rt().run([&] {
    // The return type has to be spelled out because the body only throws and would otherwise be
    // deduced as void. With int, ignoring the error makes guarded() return 0 and main carries on.
    const int result = guarded("FIELDPUT", []() -> int {
      RuntimeError error(ErrorKind::NoFit, "value too wide");
      error.canIgnore = true;
      throw error;
    });
    EXPECT_EQ(result, 0) << "the empty result";
    after = true;
  }),
            kExitNormal);
  EXPECT_TRUE(after);
}

// The report file, like error.log, is a text file for people on the system at hand.
TEST_F(ProgramRun, AppendTextAddsLinesWithTheSystemsLineEnds) {
  std::ofstream("report.txt", std::ios::binary) << "kept\n";
  const std::string eol = platform::withSystemLineEnds("\n");  // CR LF on Windows
  // An empty optional means success; a failure comes back as a value and not as an exception. The
  // bare line feed already in the file stays as it is, and only the added lines get the system's
  // line ends.
  EXPECT_EQ(ext::APPENDTEXT("report.txt", "one\ntwo\n"), std::nullopt);
  EXPECT_EQ(readFile("report.txt"), "kept\none" + eol + "two" + eol);
  EXPECT_NE(ext::APPENDTEXT((dir() / "no such folder" / "report.txt").string(), "x\n"), std::nullopt);
}

TEST_F(ProgramRun, ExitWithLogAppendsTheErrorToErrorLog) {
  std::ofstream("error.log", std::ios::binary) << "an earlier entry\n";
  const std::string eol = platform::withSystemLineEnds("\n");  // CR LF on Windows
  writeTable(dir() / "imerch.dbf", {"A001", "A002", "A003"});
  // Only the time of day is set here; the date expected in the log is the one the fake clock
  // starts with.
  clock().setTimeOfDay("21:07:45");

  screen().type('e');
  const int status = rt().run([] {
    // These objects put their names on the call chain for as long as they live, so both are on it
    // when the error is logged. The chain must be empty again after the run, although main never
    // reaches its end.
    Procedure main("MAIN");
    Procedure phase("MERCHANDISE");
    DBSELECTAREA(1);
    DBUSEAREA(false, NIL, "imerch", NIL, false, false);
    // Moves from record 1 to record 2, which the log's list of open tables must show as record 2
    // of 3.
    DBSKIP(1);
    guarded("DBAPPEND", [] { throw diskFull(); });
  });
  EXPECT_EQ(status, kExitErrorHandler);

  const std::string log = readFile("error.log");
  // Searching backwards from position 0 can only match at the very start, so this tests that the
  // log begins with the earlier entry.
  EXPECT_EQ(log.rfind("an earlier entry\n", 0), 0u) << "never overwritten";
  EXPECT_NE(log.find("2024-03-05 21:07:45"), std::string::npos) << log;
  EXPECT_NE(log.find("Error Io: no space left on device"), std::string::npos) << log;
  EXPECT_NE(log.find("Operation: DBAPPEND"), std::string::npos) << log;
  EXPECT_NE(log.find("File: ijournal.dbf"), std::string::npos) << log;
  EXPECT_NE(log.find("1: imerch.dbf record 2 of 3"), std::string::npos) << log;
  const size_t inner = log.find("  MERCHANDISE" + eol);
  const size_t outer = log.find("  MAIN" + eol);
  ASSERT_NE(inner, std::string::npos) << log;
  ASSERT_NE(outer, std::string::npos) << log;
  EXPECT_LT(inner, outer) << "the innermost procedure first";
  EXPECT_TRUE(rt().callChain().empty());
}

TEST_F(ProgramRun, ALogThatCannotBeWrittenIsReportedOnTheScreen) {
  // A directory of that name makes opening the log for writing fail. The e picks the log option
  // and Enter answers the second message, hence two waits; the exit status stays that of the error
  // handler.
  std::filesystem::create_directory("error.log");  // in the way of the file
  screen().type({'e', K_ENTER});
  EXPECT_EQ(rt().run([] { guarded("DBAPPEND", [] { throw diskFull(); }); }), kExitErrorHandler);
  ASSERT_EQ(screen().waits(), 2u);
  std::string shown;
  for (const std::string& r : screen().screenAtWait(1)) shown += r + "\n";
  EXPECT_NE(shown.find("could not be written to error.log"), std::string::npos) << shown;
}

// No guarded() surrounds the throw, so run() itself must hand the error to the handler. There is
// no operation to repeat here, and Retry is not offered.
TEST_F(ProgramRun, AnErrorOutsideEveryGuardGoesToTheHandlerAndEndsTheRun) {
  screen().type('c');
  EXPECT_EQ(rt().run([] { throw RuntimeError(ErrorKind::Corrupt, "bad header"); }), kExitErrorHandler);
  std::string shown;
  for (const std::string& r : screen().screenAtWait(0)) shown += r + "\n";
  EXPECT_NE(shown.find("Error Corrupt: bad header"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(" Retry "), std::string::npos);
}

// Invariant 8 (docs/invariants.md).
TEST_F(ProgramRun, TablesAreClosedOnEveryWayOut) {
  writeTable(dir() / "imerch.dbf", {"A001"});
  EXPECT_EQ(rt().run([] {
    DBUSEAREA(false, NIL, "imerch", NIL, false, false);
    _QUIT();
  }),
            kExitStopped);
  // The Runtime still exists at this point, so it was the end of the run, not its destruction,
  // that closed the table.
  EXPECT_FALSE(rt().areas().area(1).used());
}

TEST_F(ProgramRun, SettingsAndDates) {
  SET(kSetDateFormat, "dd/mm/yy");
  SET(kSetEpoch, 1950);
  // The century setting accepts the text OFF as well as a logical value, as in the loop below;
  // either way it is read back as a logical.
  SET(kSetCentury, "OFF");
  SET(kSetExclusive, false);
  SET(kSetDeleted, true);
  SET(kSetTypeahead, 52);
  SET(kSetMessage, 24);
  SET(kSetMcenter, false);
  SETCANCEL(false);
  const Settings& s = rt().settings();
  EXPECT_EQ(s.dateFormat, "dd/mm/yy");
  EXPECT_EQ(s.epoch, 1950);
  EXPECT_FALSE(s.century);
  EXPECT_FALSE(s.exclusive);
  EXPECT_TRUE(s.deleted);
  EXPECT_EQ(s.typeahead, 52);
  EXPECT_EQ(s.messageRow, 24);
  EXPECT_FALSE(s.messageCentre);
  EXPECT_FALSE(s.cancelKey);
  // SET(n) without a value gives the setting back.
  EXPECT_EQ(SET(kSetDateFormat).c(), "dd/mm/yy");
  EXPECT_EQ(SET(kSetEpoch).n(), 1950);
  EXPECT_FALSE(SET(kSetCentury).l());
  EXPECT_TRUE(SET(kSetDeleted).l());
  EXPECT_EQ(SET(kSetTypeahead).n(), 52);

  clock().setToday(Date::fromYmd(2024, 3, 5));
  EXPECT_EQ(DATE(), Date::fromYmd(2024, 3, 5));
  // The century setting overrules the format: dd/mm/yyyy with century off still prints 05/03/24.
  // An empty date keeps its separators and prints blanks for the digits.
  struct Case {
    const char* format;
    bool century;
    Date date;
    const char* text;
  } cases[] = {
      {"dd/mm/yy", false, Date::fromYmd(2024, 3, 5), "05/03/24"},
      {"dd/mm/yy", false, Date::fromYmd(1999, 12, 31), "31/12/99"},
      {"dd/mm/yyyy", false, Date::fromYmd(2024, 3, 5), "05/03/24"},
      {"dd/mm/yyyy", true, Date::fromYmd(2024, 3, 5), "05/03/2024"},
      {"mm/dd/yy", false, Date::fromYmd(2024, 3, 5), "03/05/24"},
      {"dd/mm/yy", false, Date(), "  /  /  "},
  };
  for (const Case& c : cases) {
    SET(kSetDateFormat, c.format);
    SET(kSetCentury, c.century);
    EXPECT_EQ(DTOC(c.date), c.text) << c.format;
  }
}

TEST_F(ProgramRun, AnUnknownSettingIsARuntimeError) {
  // Choosing Ignore lets main finish with the normal status, so this error must be an ignorable
  // one that SET raises under its own guard.
  screen().type('i');
  EXPECT_EQ(rt().run([] { SET(99, 1); }), kExitNormal);
  std::string shown;
  for (const std::string& r : screen().screenAtWait(0)) shown += r + "\n";
  EXPECT_NE(shown.find("Operation: SET"), std::string::npos) << shown;
}

// These tests do without the fixture because runProgramOn() builds its own Runtime, and a second
// one cannot be created while another is installed.
TEST(RunProgram, WithoutATerminalNothingRunsAndOneLineSaysWhy) {
  auto backend = std::make_unique<HeadlessBackend>();
  HeadlessBackend& screen = *backend;
  screen.failOpen("standard output is not a terminal");
  std::ostringstream errors;
  bool ran = false;
  EXPECT_EQ(runProgramOn(std::move(backend), std::make_unique<FakeClock>(), [&] { ran = true; }, errors),
            kExitCannotStart);
  EXPECT_FALSE(ran);
  EXPECT_EQ(errors.str(), "vorn: cannot start: standard output is not a terminal\n");
}

TEST(RunProgram, OnAUsableBackendMainRuns) {
  std::ostringstream errors;
  EXPECT_EQ(runProgramOn(std::make_unique<HeadlessBackend>(), std::make_unique<FakeClock>(), [] { _QUIT(); }, errors),
            kExitStopped);
  EXPECT_EQ(errors.str(), "");
}

// The program's last word comes once the screen is gone (the backend, and with
// it the terminal, given back): on the errors stream, after the screen's output.
TEST(RunProgram, TheLinesAfterTheScreenComeOnceItIsGone) {
  // Text written while a Runtime (and so its backend) is still there is marked.
  class Marking final : public std::stringbuf {
   protected:
    // Block writes to the stream arrive here. If a Runtime is still installed, the 11-character
    // marker goes in first and the exact comparison at the end fails. The base class is called by
    // name so that the marker does not re-enter this override.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      if (Runtime::installed() != nullptr) std::stringbuf::xsputn("[screen up]", 11);
      return std::stringbuf::xsputn(s, n);
    }
  } text;
  std::ostream errors(&text);
  EXPECT_EQ(runProgramOn(std::make_unique<HeadlessBackend>(), std::make_unique<FakeClock>(),
                         [] { ext::SAYAFTER("Nothing was changed: Escape left the parameters screen."); }, errors),
            kExitNormal);
  EXPECT_EQ(text.str(), "Nothing was changed: Escape left the parameters screen.\n");
}

// A console window that closes with the program shows them above its prompt.
TEST(RunProgram, AWindowThatClosesWithTheProgramShowsTheLinesAfterTheScreenAboveItsPrompt) {
  auto backend = std::make_unique<HeadlessBackend>();
  HeadlessBackend& screen = *backend;
  screen.closeWithProgram();
  screen.type('x');
  // The Runtime is built directly so that it, and the backend it now owns, outlive the run; the
  // reference taken above stays valid for looking at the captured screen.
  Runtime runtime(std::move(backend), std::make_unique<FakeClock>());
  EXPECT_EQ(runtime.run([] { ext::SAYAFTER("Nothing was changed: Escape left the parameters screen."); }),
            kExitNormal);
  ASSERT_EQ(screen.waits(), 1u);
  EXPECT_EQ(trimmedRow(screen.screenAtWait(0)[23]), "Nothing was changed: Escape left the parameters screen.");
  EXPECT_EQ(screen.screenAtWait(0)[24].substr(0, 35), "Press any key to close this window.");
}

TEST(RuntimeInstall, OneAtATime) {
  Runtime first(std::make_unique<HeadlessBackend>(), std::make_unique<FakeClock>());
  EXPECT_EQ(&Runtime::current(), &first);
  // The refused second Runtime must leave the first one installed, which the repeated check of
  // current() confirms.
  EXPECT_THROW(Runtime(std::make_unique<HeadlessBackend>(), std::make_unique<FakeClock>()), RuntimeError);
  EXPECT_EQ(&Runtime::current(), &first);
}

}  // namespace
}  // namespace vorn::test

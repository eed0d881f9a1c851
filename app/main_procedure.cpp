// MAIN: the parameters screen, the four phases in their order, the end of the
// run with the deletion report; and the two protocols every phase uses.
#include <optional>
#include <string>
#include <string_view>

#include "app/report/report_file.h"
#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

// The kept report's entry of the run as it stands: its start, answers and
// backup; the time now; the lines given.
ReportEntry EntryOf(const Run& run, std::vector<std::string> lines) {
  const Date today = DATE();
  const std::string now = TIME();
  ReportEntry entry;
  entry.started = REPORTWHEN(run.startDate, run.startTime);
  entry.ended = REPORTWHEN(today, now);
  if (run.lConfirmed) {
    // The time on the parameters screen is the operator's, not the run's.
    entry.confirmed = REPORTWHEN(run.confirmedDate, run.confirmedTime);
    entry.duration = DURATIONTEXT(run.confirmedDate, run.confirmedTime, today, now);
  }
  entry.version = "vorn " VORN_VERSION;
  entry.dataDirectory = CURDIR();
  entry.preview = run.options.preview;
  entry.params = run.lConfirmed ? &run.params : nullptr;
  if (run.options.backupDir.empty()) {
    entry.backup = "none asked";
  } else {
    entry.backup = (run.lBackupMade ? "made in " : "asked in ") + run.options.backupDir + (run.lBackupMade ? "" : ", not made");
  }
  entry.lines = std::move(lines);
  // What the sweep would have removed it did not begin to: the screen's line
  // lists it all the same, the record of the night does not.
  if (!run.lSweepBegun) {
    for (std::string& line : entry.lines)
      if (line.rfind("Other data removed:", 0) == 0) line = "Other data removed: none, the customer sweep did not begin";
  }
  entry.stoppedIn = run.cPhase.empty() ? std::string() : "the " + run.cPhase + " phase";
  return entry;
}

// Appends the entry to the report file asked for; a file that cannot be
// written is told in an alert, and the run goes on as it would.
void KeepEntry(const Run& run, const ReportEntry& entry) {
  if (std::optional<std::string> failure = APPENDREPORT(run.options.reportFile, entry))
    ALERT("The report could not be written to " + run.options.reportFile + ";" + *failure +
          ";Print the screen or copy the figures by hand.");
}

// What the run has removed for certain: the units that reached the redo file
// or the tables. A batch dropped because its writes failed for good is not
// counted; the next run removes those units and counts them.
RunStatistics Counted(const Run& run) {
  if (!ext::DBUNITSDROPPED()) return run.stats;
  RunStatistics s = TOTALSOF(ext::DBREACHEDTOTALS());
  s.lEscaped = run.stats.lEscaped;
  return s;
}

// What the stopped run completed at the start had removed, in the report's lines.
std::vector<std::string> RecoveredLines(const Run& run) {
  if (run.recoveredTotals.empty()) return {};
  const RunStatistics s = TOTALSOF(run.recoveredTotals);
  auto money = [](double n) { return LTRIM(STR(n, 15, 2)); };
  return {" The stopped run had removed " + LTRIM(STR(s.nMerchItems, 10)) + " items (cost " + money(s.nMerchCost) +
              ", value " + money(s.nMerchValue) + "),",
          " " + LTRIM(STR(s.nStockQty, 12)) + " stock units of " + LTRIM(STR(s.nStockLines, 10)) + " lines (cost " +
              money(s.nStockCost) + ", value " + money(s.nStockValue) + "),",
          " balances of " + money(s.nCusBalance) + " from " + LTRIM(STR(s.nCustomers, 10)) + " customers, " +
              LTRIM(STR(s.nRepairs, 10)) + " repairs, " + LTRIM(STR(s.nAppros, 10)) + " appros and " +
              LTRIM(STR(s.nInstalments, 10)) + " instalments."};
}

std::vector<std::string> ReportLinesOf(const Run& run, bool lEscaped) {
  const RunStatistics s = Counted(run);
  const RunParameters& p = run.params;
  return REPORTLINES(s.nMerchCost, s.nMerchValue, s.nMerchItems, s.nStockCost, s.nStockValue, s.nStockQty,
                     s.nCusBalance, lEscaped, p.cBranch, p.lCus, p.lRep, p.lAppro, run.options.preview);
}

// The report, kept in the report file too when one was asked for: a file that
// cannot be written is told in an alert, and the report goes on.
void ShowRunStatistics(const Run& run, bool lEscaped, const Ending& ending = {}) {
  const RunStatistics s = Counted(run);
  const RunParameters& p = run.params;
  ReportNotes notes;
  notes.lPreview = run.options.preview;
  notes.recovered = run.recovered;
  notes.recoveredTotals = RecoveredLines(run);
  if (!run.options.reportFile.empty()) {
    notes.shown = [&](const std::vector<std::string>& lines) {
      ReportEntry entry = EntryOf(run, lines);
      entry.kinds = run.outcomes.lines(s);
      entry.indexes = INDEXLINES(run.otherIndexes, s, run.params.cBranch, false);
      entry.interrupted = lEscaped || ending.stopped || ext::STOPREQUESTED();
      if (!entry.interrupted) entry.stoppedIn.clear();
      entry.ending = ENDINGTEXT(ending, lEscaped, ext::STOPREQUESTED(), run.outcomes.anyHeld());
      run.lReportKept = true;
      KeepEntry(run, entry);
    };
  }
  SHOWSTATS(s.nMerchCost, s.nMerchValue, s.nMerchItems, s.nStockCost, s.nStockValue, s.nStockQty, s.nCusBalance,
            lEscaped, p.cBranch, p.lCus, p.lRep, p.lAppro, notes);
}

// Why the program is ending: the runtime error and the answer to its alert, or
// the alert the stop followed, or the termination request that ended it.
std::string WhyStopped(const ProgramExit& exit) {
  if (!exit.why.empty()) return exit.why;
  const std::string alert = ext::ALERTASLINE(ext::LASTALERT());
  if (ext::STOPREQUESTED())
    return "a termination signal" + (alert.empty() ? std::string() : " while the alert \"" + alert + "\" waited");
  return alert.empty() ? std::string("the program was ended") : alert;
}

// A run that ends before its report (the error handler's way out, an alert
// and a stop) keeps its entry all the same: the totals up to the stop and why
// it stopped. Nothing of the kind while the operator is on the screen.
void KeepStoppedEntry(Run& run, const ProgramExit& exit) {
  if (run.options.reportFile.empty() || run.lReportKept) return;
  if (!run.lConfirmed && exit.why.empty() && ext::LASTALERT().empty()) return;  // left the parameters screen
  run.lReportKept = true;
  // Closed first, as the way out closes them: the entry counts what reached the files.
  ext::DBCLOSEFORSTOP(exit.rollBack);
  ReportEntry entry = EntryOf(run, ReportLinesOf(run, false));
  entry.kinds = run.outcomes.lines(Counted(run));
  entry.indexes = INDEXLINES(run.otherIndexes, Counted(run), run.params.cBranch, false);
  entry.reportShown = false;
  // Nothing reached the files: no unit of this run, no stopped run completed.
  entry.changedNothing = ext::DBREACHEDTOTALS().empty() && run.recovered.empty();
  // Refused: a check, a held table, the backup stopped it before it wrote a
  // unit; a unit written and given up (its write failed) is a stop.
  const bool refused = entry.changedNothing && !ext::DBUNITSDROPPED();
  entry.interrupted = !refused;
  entry.ending = std::string(refused                 ? "refused before any change: "
                             : entry.changedNothing ? "stopped before any change reached the files: "
                                                    : "stopped before the report: ") +
                 WhyStopped(exit) + " (exit status " + std::to_string(exit.status) + ")";
  try {
    KeepEntry(run, entry);
  } catch (const ProgramExit&) {
    // Ended while the alert waited: the program ends as it was ending.
  }
}

[[noreturn]] void StopWithReport(const Run& run, bool flag, const Ending& ending) {
  DBCLOSEALL();
  // Without a screen no key is pressed: the alert's keyboard hint is left out.
  const std::string_view interrupted =
      "vorn program interrupted.  You may restart this program again and it will continue data removal from "
      "where it left off.";
  if (ext::HASSCREEN()) {
    ALERT(std::string(interrupted) + ";Press enter to display this run's statistics.");
  } else {
    ALERT(interrupted);
  }
  ShowRunStatistics(run, flag, ending);
  _QUIT();
}

// The phase under way while it runs, for the kept report.
class InPhase {
 public:
  InPhase(Run& run, const char* phase) : run_(run) { run_.cPhase = phase; }
  ~InPhase() {
    if (std::uncaught_exceptions() == 0) run_.cPhase.clear();
  }
  InPhase(const InPhase&) = delete;
  InPhase& operator=(const InPhase&) = delete;

 private:
  Run& run_;
};

// A phase, with its kinds of data under way while it runs and done once it
// ends (an Escape that ended the sweep's loop leaves them under way).
template <class Phase>
void RunPhase(Run& run, const char* name, Phase phase) {
  InPhase under(run, name);
  if (std::string_view(name) == "customer sweep") run.lSweepBegun = true;
  run.outcomes.begin(name);
  phase(run);
  if (LASTKEY() != K_ESC) run.outcomes.end(name);
}

// Without a screen the run's last lines on standard error say what became of
// each kind of data, for the script that started it.
void TellKinds(const Run& run) {
  if (ext::HASSCREEN() || !run.lConfirmed) return;
  const RunStatistics counted = Counted(run);
  for (const std::string& line : INDEXLINES(run.otherIndexes, counted, run.params.cBranch, true))
    ext::SAYAFTER("vorn: " + line);
  for (const std::string& line : run.outcomes.lines(counted)) ext::SAYAFTER(line);
}

// The parameters screen left without a run: one line once the screen has
// closed, and the record of the night says so too.
void LeftTheScreen(const Run& run, ParametersEnd end) {
  const std::string why = end == ParametersEnd::Declined
                              ? "the run was not confirmed (N at \"All right to proceed?\")"
                              : "Escape left the parameters screen";
  ext::SAYAFTER("Nothing was changed: " + why + ".");
  if (run.options.reportFile.empty()) return;
  ReportEntry entry = EntryOf(run, {});
  entry.ending = "nothing was changed: " + why + " (exit status 0)";
  KeepEntry(run, entry);
}

// The room a preview's private copies need: every table and index the chosen
// phases open, and what the run appends: an entry in ijournal for every item
// and stock line at most, one in cjournal for every customer, and its key in
// cjcusnum (an entry of the key and 10 bytes, in pages at least half full).
uint64_t PreviewRoom(const RunParameters& p) {
  uint64_t bytes = 0;
  for (const PhaseTable& t : TablesOfTheChosenPhases(p)) {
    bytes += ext::FILESHAPE(std::string(t.table) + ".dbf").bytes;
    for (data::Name index : t.indexes) bytes += ext::FILESHAPE(std::string(index) + ".ntx").bytes;
  }
  auto records = [](data::Name table) { return uint64_t(ext::FILESHAPE(std::string(table) + ".dbf").records); };
  const FileShape ijournal = ext::FILESHAPE(std::string(data::ijournal) + ".dbf");
  const FileShape cjournal = ext::FILESHAPE(std::string(data::cjournal) + ".dbf");
  if (p.lMerch) bytes += records(data::imerch) * ijournal.recordLength;
  if (p.lStock || p.lNegs) bytes += records(data::istock) * ijournal.recordLength;
  if (p.lCus) bytes += records(data::customer) * (cjournal.recordLength + 2 * (cjournal.recordLength + 10));
  return bytes;
}

}  // namespace

bool ExclusiveOpen(int area, std::string_view table, std::string_view index) {
  DBSELECTAREA(std::to_string(area));
  DBUSEAREA(false, NIL, table, NIL, false, false);
  if (NETERR()) return false;
  if (!index.empty()) {
    ORDLISTCLEAR();
    ORDLISTADD(index);
  }
  return true;
}

void AbortWithReport(const Run& run, bool flag) {
  StopWithReport(run, flag,
                 Ending{true, flag ? std::string() : std::string("the run could not go on")});
}

void AbortWithAlert(const Run& run, std::string_view alert) {
  DBCLOSEALL();
  ALERT(alert);
  StopWithReport(run, false, Ending{true, std::string(alert)});
}

void MAIN() { ext::MAINWITH(RunOptions{}); }

void ext::MAINWITH(const RunOptions& options) {
  Procedure p("MAIN");
  Run run;
  run.options = options;
  run.startDate = DATE();
  run.startTime = TIME();
  try {
    // A preview: every table and index opened from here on is a private copy.
    if (options.preview) ext::SETPREVIEW();

    // Environment settings and the parameters screen; leaving it ends the program
    // with nothing opened and no report. Answers given on the command line stand
    // for the screen's.
    if (options.answers) {
      TAKEANSWERS(run.params, *options.answers);
      // Without a screen the stopped run to be completed is told on standard error.
      if (const std::string unfinished = ext::DBUNFINISHED(); !unfinished.empty()) {
        DEVPOS(23, 1);
        DEVOUT(unfinished);
      }
    } else if (const ParametersEnd end = RUNPARAMETERS(run.params); end != ParametersEnd::Confirmed) {
      LeftTheScreen(run, end);
      return;
    }
    run.lConfirmed = true;
    run.confirmedDate = DATE();
    run.confirmedTime = TIME();
    run.outcomes = KindOutcomes(run.params);
    // The retail system's own indexes over the tables the run changes, listed
    // before the first change: the run does not keep them, and its end names
    // those left needing the retail system's reindex.
    run.otherIndexes = ext::OTHERINDEXES({data::imerch, data::istock, data::ijournal},
                                         {data::isubcode, data::cjcusnum, data::repcus, data::iappro_ntx,
                                          data::cinstall_ntx});
    ext::DBRUNANSWERS((run.params.lNegs ? "only un-expense negative standard stock, " : "") + ANSWERSTEXT(run.params));
    // A preview finds the room for its private copies before it makes the first.
    if (options.preview) {
      if (std::optional<std::string> refused = ext::PREVIEWROOM(PreviewRoom(run.params))) {
        ALERT(*refused + ";Nothing has been changed.");
        _QUIT();
      }
    }
    // Another run of vorn under way here holds the redo file and its tables.
    if (ext::DBRUNUNDERWAY()) {
      DBCLOSEALL();
      ALERT("Unable to gain exclusive access to vorn.redo;another run of vorn is under way here: try again later");
      _QUIT();
    }
    // What a run that did not finish left in the redo file goes into the tables
    // before anything else.
    run.recovered = ext::DBRECOVER();
    run.recoveredTotals = ext::DBRECOVEREDTOTALS();
    // Every file the chosen phases will open, checked before the first change.
    CHECKFILES(run.params);
    if (!options.backupDir.empty()) {
      BACKUPTABLES(run.params, options.backupDir);
      run.lBackupMade = true;
    }

    RunPhase(run, "merchandise", MERCHANDISE);
    RunPhase(run, "standard stock", STANDARDSTOCK);
    RunPhase(run, "customer balance", CUSTOMERBALANCES);
    RunPhase(run, "customer sweep", CUSTOMERSWEEP);

    // End of run. An Escape that ended the sweep's loop is still the last key.
    DBCLOSEALL();
    if (LASTKEY() == K_ESC) {
      run.stats.lEscaped = true;
      run.cPhase = "customer sweep";
    }
    DEVPOS(23, 25);
    DEVOUT("Press any key to display extraction summary report: ");
    ShowRunStatistics(run, run.stats.lEscaped);
    // A sweep that Escape ended is an interrupted run: status 2, as every other.
    if (run.stats.lEscaped) _QUIT();
    // A kind chosen and skipped, its table held: the run is not the whole job.
    if (run.outcomes.anyHeld()) throw ProgramExit{kExitSkipped};
  } catch (const ProgramExit& exit) {
    if (exit.status != kExitSkipped) {
      // A stop before any change leaves the phase it stopped in not reached.
      if (ext::DBREACHEDTOTALS().empty() && run.recovered.empty()) run.outcomes.nothingChanged();
      KeepStoppedEntry(run, exit);
    }
    TellKinds(run);
    throw;
  }
  TellKinds(run);
}

}  // namespace vorn

// The deletion report kept in a text file (--report FILE): appended, never
// overwritten, one entry per run: the operator's record of the night.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

// How the run ends, for the kept report: stopped (by _QUIT after the report) or
// at its normal end, and why.
struct Ending {
  bool stopped = false;
  std::string why;  // the alert that stopped it; empty: Escape, or the normal end
};

// How a run that showed its report ended, in words, with the exit status.
// lStopRequested: a termination request (a signal, the console closed) stopped it;
// lSkipped: a kind of data chosen was skipped, its table held by another program.
std::string ENDINGTEXT(const Ending& ending, bool lEscaped, bool lStopRequested, bool lSkipped = false);

// The date and time of an entry: "2026-12-18 23:05:10".
std::string REPORTWHEN(Date today, const std::string& time);

// From one date and time of day ("hh:mm:ss") to another, in words: "52 s",
// "1 h 04 min 10 s"; empty when either time is unknown.
std::string DURATIONTEXT(Date fromDate, const std::string& fromTime, Date toDate, const std::string& toTime);

struct ReportEntry {
  std::string started;        // "2026-12-18 23:05:10": the program's start
  std::string confirmed;      // when the run was confirmed; empty: it was not
  std::string ended;          // the entry's own time: the report shown, or the stop
  std::string duration;       // from the confirmation, "52 s"; empty when unknown
  std::string version;        // "vorn 2.0.0"
  std::string dataDirectory;  // where the run worked
  bool preview = false;
  const RunParameters* params = nullptr;  // null: the screen was not confirmed
  std::string backup;                     // "none asked", "made in DIR", "asked in DIR, not made"
  std::vector<std::string> lines;         // the report's lines as on the screen, or the totals so far
  bool reportShown = true;                // false: the run stopped before its report
  bool changedNothing = false;            // it stopped before any change reached the files
  std::vector<std::string> kinds;         // what became of each kind of data (KindOutcomes::lines)
  std::vector<std::string> indexes;       // the retail system's indexes as the run leaves them (INDEXLINES)
  bool interrupted = false;
  std::string stoppedIn;  // the phase a stopped run stopped in; empty: none
  std::string ending;     // how the run ended, in words, with the exit status
};

// The entry as text: a heading with the start, the data directory, the mode
// and every answer, vorn's version and the backup; for a confirmed run the
// report's lines (or, when the run stopped before its report, the totals up to
// the stop, or that it changed nothing) and what became of each kind of data;
// whether it was interrupted, the phase it stopped in, its times and how it ended.
std::string REPORTENTRY(const ReportEntry& entry);
// The answers in words, as the entry gives them ("branch K, bin to keep 0, ...").
std::string ANSWERSTEXT(const RunParameters& p);

// Appends the entry to `file`; the reason when it cannot be written.
std::optional<std::string> APPENDREPORT(const std::string& file, const ReportEntry& entry);

}  // namespace vorn

// The deletion report kept in a text file (--report FILE): appended, never
// overwritten, one entry per report shown.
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

// How the run ended, in words, with the exit status. lStopRequested: a
// termination request (a signal, the console closed) stopped it.
std::string ENDINGTEXT(const Ending& ending, bool lEscaped, bool lStopRequested);

// The date and time of an entry: "2026-12-18 23:05:10".
std::string REPORTWHEN(Date today, const std::string& time);

struct ReportEntry {
  std::string when;           // "2026-12-18 23:05:10"
  std::string dataDirectory;  // where the run worked
  bool preview = false;
  const RunParameters* params = nullptr;
  std::vector<std::string> lines;  // the report's lines as on the screen
  bool interrupted = false;
  std::string ending;  // how the run ended, in words, with the exit status
};

// The entry as text: a heading with the date and time, the data directory, the
// mode and every answer, the report's lines, whether it was interrupted and how it ended.
std::string REPORTENTRY(const ReportEntry& entry);

// Appends the entry to `file`; the reason when it cannot be written.
std::optional<std::string> APPENDREPORT(const std::string& file, const ReportEntry& entry);

}  // namespace vorn

/*
 * Words the outcome of a run and appends it to a text file as one entry. The ending, time and
 * duration functions return strings meant for the fields of a ReportEntry, so they are called
 * before the entry is put together. REPORTENTRY places those strings as it finds them, works out
 * only the answers itself through ANSWERSTEXT, and joins everything into one text. APPENDREPORT
 * hands that text to the file in a single call. No state is kept between calls.
 */
#include "app/report/report_file.h"

#include <cstdio>

#include "runtime/rt.h"

namespace vorn {

namespace {

std::string YesNo(bool value) { return value ? "Y" : "N"; }

// Seconds from midnight of "hh:mm:ss"; -1 when it is not such a time.
long SecondsOfDay(const std::string& time) {
  int h = 0, m = 0, s = 0;
  if (time.size() != 8 || std::sscanf(time.c_str(), "%2d:%2d:%2d", &h, &m, &s) != 3) return -1;
  // "01:02:03" gives 3600 + 120 + 3 = 3723. A time without its leading zero, such as "1:02:03",
  // was already turned away by the length test.
  return h * 3600L + m * 60L + s;
}

constexpr const char* kNewline = "\n";

}  // namespace

std::string ENDINGTEXT(const Ending& ending, bool lEscaped, bool lStopRequested, bool lSkipped) {
  // The order of the tests sets which reason wins: a termination request comes before everything
  // else, and Escape in the sweep comes before a skipped kind of data.
  if (lStopRequested)
    return "stopped by a termination signal, as by Escape (exit status 2); run vorn again to continue";
  if (!ending.stopped) {
    if (lEscaped) return "stopped by Escape in the customer sweep (exit status 2); run vorn again to continue";
    if (lSkipped)
      return "normal end, but a kind of data chosen was skipped: another program held its table (exit status 4); "
             "run vorn for the branch again later";
    return "normal end (exit status 0)";
  }
  // A stopped run with no alert text can only be reported as Escape, so whoever stops it for
  // another reason must fill in why.
  if (ending.why.empty()) return "stopped by Escape (exit status 2); run vorn again to continue";
  return "stopped: " + ext::ALERTASLINE(ending.why) + " (exit status 2)";
}

std::string REPORTWHEN(Date today, const std::string& time) { return dateAndTime(today, time); }

std::string DURATIONTEXT(Date fromDate, const std::string& fromTime, Date toDate, const std::string& toTime) {
  const long from = SecondsOfDay(fromTime), to = SecondsOfDay(toTime);
  if (fromDate.empty() || toDate.empty() || from < 0 || to < 0) return {};
  // The day difference carries a run over midnight: from 23:59:30 to 00:00:22 the next day is
  // 86400 + 22 - 86370 = 52 seconds.
  const long seconds = (toDate.julian() - fromDate.julian()) * 86400L + to - from;
  // An end before the start, as after the clock was set back, counts as unknown.
  if (seconds < 0) return {};
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%ld s", seconds);
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", seconds / 60, seconds % 60);
  } else {
    // 3850 seconds become "1 h 04 min 10 s": 3850 / 3600 is 1, 64 % 60 is 4, and 3850 % 60 is 10.
    std::snprintf(text, sizeof text, "%ld h %02ld min %02ld s", seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return text;
}

std::string ANSWERSTEXT(const RunParameters& p) {
  // Negative mode leaves out the other answers and names just the branch.
  if (p.lNegs) return "branch " + p.cBranch;
  return "branch " + p.cBranch + ", bin to keep " + LTRIM(STR(p.nBin2Keep, 3)) + ", exchange rate " +
         LTRIM(STR(p.nXchnge, 7, 3)) + ", merchandise " + YesNo(p.lMerch) + ", standard stock " + YesNo(p.lStock) +
         ", customers " + YesNo(p.lCus) + ", repairs " + YesNo(p.lRep) + ", appros " + YesNo(p.lAppro);
}

std::string REPORTENTRY(const ReportEntry& entry) {
  std::vector<std::string> text;
  text.push_back("==== vorn " + std::string(entry.preview ? "preview" : "run") + ", " + entry.started + " ====");
  text.push_back("Data directory: " + entry.dataDirectory);
  // Null when the parameters screen was not confirmed; every use of p below has to allow for that,
  // and the report lines, kinds and indexes are then left out.
  const RunParameters* p = entry.params;
  std::string mode = entry.preview ? "preview (nothing is changed)" : "run";
  if (p) mode += p->lNegs ? ", only un-expense negative standard stock" : ", remove the whole branch";
  text.push_back("Mode: " + mode);
  text.push_back("Answers: " + (p ? ANSWERSTEXT(*p) : std::string("none, the parameters screen was not confirmed")));
  text.push_back("Version: " + entry.version);
  text.push_back("Backup: " + entry.backup);
  text.push_back("");
  if (p) {
    // Tested first, because a run that changed nothing may also have stopped before its report,
    // and only one heading may stand above the lines.
    if (entry.changedNothing) {
      text.push_back("The run stopped before its first change. Nothing was changed:");
    } else if (!entry.reportShown) {
      text.push_back("The run stopped before its report. Changed up to the stop:");
    }
    // The screen's lines from the title on (the blank rows above it are only spacing).
    size_t first = 0;
    while (first < entry.lines.size() && entry.lines[first].empty()) ++first;
    for (size_t i = first; i < entry.lines.size(); ++i) text.push_back(entry.lines[i]);
    // Drops one blank line at the end of the report, so that the one pushed next does not make
    // two. With no report lines it takes back the blank after the backup line.
    if (text.back().empty()) text.pop_back();
    text.push_back("");
    text.push_back("Each kind of data:");
    for (const std::string& line : entry.kinds) text.push_back("  " + line);
    text.push_back("");
    if (!entry.indexes.empty()) {
      text.push_back("The retail system's own indexes over imerch, istock and ijournal:");
      for (const std::string& line : entry.indexes) text.push_back("  " + line);
      text.push_back("");
    }
  }
  text.push_back(std::string("Interrupted: ") + (entry.interrupted ? "yes" : "no"));
  if (!entry.stoppedIn.empty()) text.push_back("Stopped in: " + entry.stoppedIn);
  const std::string duration = entry.duration.empty() ? std::string() : ", " + entry.duration;
  if (entry.confirmed.empty()) {
    text.push_back("Started: " + entry.started + ", ended: " + entry.ended + ", not confirmed");
  } else {
    text.push_back("Started: " + entry.started + ", confirmed: " + entry.confirmed + ", ended: " + entry.ended +
                   duration + " from the confirmation");
  }
  text.push_back("Ended: " + entry.ending);
  text.push_back("");
  std::string out;
  // The last line gets its newline too, so the next entry appended to the file starts on a line of
  // its own.
  for (const std::string& line : text) out += line + kNewline;
  return out;
}

std::optional<std::string> APPENDREPORT(const std::string& file, const ReportEntry& entry) {
  return ext::APPENDTEXT(file, REPORTENTRY(entry));
}

}  // namespace vorn

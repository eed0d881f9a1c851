#include "app/report/report_file.h"

#include <cstdio>

#include "runtime/rt.h"

namespace vorn {

namespace {

std::string YesNo(bool value) { return value ? "Y" : "N"; }

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

constexpr const char* kNewline = "\n";

}  // namespace

std::string ENDINGTEXT(const Ending& ending, bool lEscaped, bool lStopRequested) {
  if (lStopRequested)
    return "stopped by a termination signal, as by Escape (exit status 2); run vorn again to continue";
  if (!ending.stopped)
    return lEscaped ? "normal end after Escape in the customer sweep (exit status 0)" : "normal end (exit status 0)";
  if (ending.why.empty()) return "stopped by Escape (exit status 2); run vorn again to continue";
  std::string why = ending.why;
  for (char& c : why) {
    if (c == ';') c = ' ';
  }
  return "stopped: " + why + " (exit status 2)";
}

std::string REPORTWHEN(Date today, const std::string& time) {
  char text[16] = "unknown date";
  if (!today.empty()) std::snprintf(text, sizeof text, "%04d-%02d-%02d", today.year(), today.month(), today.day());
  return time.empty() ? std::string(text) : std::string(text) + " " + time;
}

std::string REPORTENTRY(const ReportEntry& entry) {
  const RunParameters& p = *entry.params;
  std::vector<std::string> text;
  text.push_back("==== vorn " + std::string(entry.preview ? "preview" : "run") + ", " + entry.when + " ====");
  text.push_back("Data directory: " + entry.dataDirectory);
  std::string mode = entry.preview ? "preview (nothing is changed)" : "run";
  mode += p.lNegs ? ", only un-expense negative standard stock" : ", remove the whole branch";
  text.push_back("Mode: " + mode);
  if (p.lNegs) {
    text.push_back("Answers: branch " + p.cBranch);
  } else {
    text.push_back("Answers: branch " + p.cBranch + ", bin to keep " + Trimmed(STR(p.nBin2Keep, 3)) +
                   ", exchange rate " + Trimmed(STR(p.nXchnge, 7, 3)) + ", merchandise " + YesNo(p.lMerch) +
                   ", standard stock " + YesNo(p.lStock) + ", customers " + YesNo(p.lCus) + ", repairs " +
                   YesNo(p.lRep) + ", appros " + YesNo(p.lAppro));
  }
  text.push_back("");
  // The screen's lines from the title on (the blank rows above it are only spacing).
  size_t first = 0;
  while (first < entry.lines.size() && entry.lines[first].empty()) ++first;
  for (size_t i = first; i < entry.lines.size(); ++i) text.push_back(entry.lines[i]);
  if (text.back().empty()) text.pop_back();
  text.push_back("");
  text.push_back(std::string("Interrupted: ") + (entry.interrupted ? "yes" : "no"));
  text.push_back("Ended: " + entry.ending);
  text.push_back("");
  std::string out;
  for (const std::string& line : text) out += line + kNewline;
  return out;
}

std::optional<std::string> APPENDREPORT(const std::string& file, const ReportEntry& entry) {
  return APPENDTEXT(file, REPORTENTRY(entry));
}

}  // namespace vorn

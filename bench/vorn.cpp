// The run's costs over generated data directories of growing size:
//   - the engine's plain read pass over imerch, next to cat reading the file;
//   - each phase alone, in a headless Runtime, on a fresh copy of the directory;
//   - a whole run of the vorn binary on a pseudo-terminal, answers typed ahead,
//     next to cat reading every file of the directory, with its peak memory;
//   - the per-record keyboard poll and screen output on a real terminal, as a
//     share of the whole run.
//
//   bench_vorn [--sizes 10000,100000,1000000] [--data DIR] [--seed S] [--out FILE]
//              [--parts all|limit|calls] [--baseline VORN] [--vorn VORN] [--limit LIMIT]
//
// --parts limit: only vorn against the limit programs; --parts calls: the
// system calls of a whole run (strace -c -f of vorn on its pseudo-terminal, and
// of the limit program), the merchandise write-off's too, and the whole run's
// peak memory. --vorn and --limit name other programs to run in their place
// (bench/wine-run wraps the Windows builds under wine). bench_vorn --run-in DIR
// [VORN] makes one whole run in DIR as it is (bench/share runs it on a share).
//
// Data go under DIR (default $VORN_BENCH_DATA, else benchdata in the build
// directory); the generated directories are kept there for the next run. The
// figures are printed and, with --out, written as Markdown.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/run.h"
#include "bench/lib/data_files.h"
#include "bench/lib/pty_run.h"
#include "data/tables.h"
#include "tests/support/headless_backend.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "runtime/system_clock.h"

namespace {

using namespace vorn;
using bench::Clock;
namespace fs = std::filesystem;

// The programs measured: the vorn binary and the limit program (--vorn, --limit).
std::string gVorn = VORN_BINARY;
std::string gLimit = VORN_LIMIT_BINARY;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Records per second, as "1.23 M/s" or "456 k/s".
std::string rate(double records, double seconds) {
  const double r = seconds > 0 ? records / seconds : 0;
  return r >= 1e6 ? fmt("%.2f M/s", r / 1e6) : fmt("%.0f k/s", r / 1e3);
}

class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
  }

 private:
  fs::path previous_;
};

// Runs `body` as the program in a Runtime on the headless backend with the
// system's clock (so screen output and keyboard polls are throttled as on a terminal).
void headless(const std::string& dir, const std::function<void()>& body) {
  InDirectory cd(dir);
  auto backend = std::make_unique<HeadlessBackend>(25, 80);
  backend->open();
  Runtime runtime(std::move(backend), systemClock());
  const int status = runtime.run([&] {
    APPLYENVIRONMENT();
    body();
  });
  if (status != 0) throw std::runtime_error("the headless run ended with status " + std::to_string(status));
}

// ------------------------------------------------------------------ imerch loops

enum class Loop { Plain, Keyboard, Console };

// One pass over imerch in natural order reading code and loc through the
// contract; with Keyboard, the keyboard poll (INKEY) every record; with Console,
// the keyboard poll and the progress output every record as the phases do them.
// Seconds from the open to the close.
double imerchPass(Loop loop, uint64_t& records) {
  const auto start = Clock::now();
  DBSELECTAREA(kAreaMain);
  DBUSEAREA(false, NIL, data::imerch, NIL, false, false);
  const FieldRef code = ext::FIELDREF(data::item::code.name);
  const FieldRef loc = ext::FIELDREF(data::item::loc.name);
  uint64_t n = 0, bytes = 0;
  if (loop == Loop::Plain) {
    while (!EOF()) {
      bytes += FIELDGET(code).c().size() + FIELDGET(loc).c().size();
      ++n;
      DBSKIP(1);
    }
  } else if (loop == Loop::Keyboard) {
    while (!EOF() && INKEY() != K_ESC) {
      bytes += FIELDGET(code).c().size() + FIELDGET(loc).c().size();
      ++n;
      DBSKIP(1);
    }
  } else {
    while (!EOF() && INKEY() != K_ESC) {
      const Value c = FIELDGET(code);
      bytes += c.c().size() + FIELDGET(loc).c().size();
      DEVPOS(23, 50);
      DEVOUT(c);
      ++n;
      DBSKIP(1);
    }
  }
  DBCLOSEAREA();
  records = n;
  if (bytes == 0 && n > 0) throw std::runtime_error("read nothing");
  return secondsBetween(start, Clock::now());
}

struct LoopTimes {
  double plain = 1e300, keyboard = 1e300, console = 1e300;
  uint64_t records = 0;
};

// Alternates the three loops three times each; the best of each.
LoopTimes compareLoops() {
  LoopTimes t;
  for (int i = 0; i < 3; ++i) {
    t.plain = std::min(t.plain, imerchPass(Loop::Plain, t.records));
    t.keyboard = std::min(t.keyboard, imerchPass(Loop::Keyboard, t.records));
    t.console = std::min(t.console, imerchPass(Loop::Console, t.records));
  }
  return t;
}

// The child of the terminal measurement: the loops in a Runtime on the real
// terminal (a pty the parent drains); the times go to `out`.
int consoleChild(const std::string& out) {
  LoopTimes t;
  const int status = runProgram([&] {
    APPLYENVIRONMENT();
    t = compareLoops();
  });
  std::ofstream(out) << t.plain << ' ' << t.keyboard << ' ' << t.console << ' ' << t.records << "\n";
  return status;
}

// ------------------------------------------------------------------ phases

struct PhaseResult {
  std::string name;
  std::string table;  // the table the phase walks
  uint64_t walked = 0;
  double seconds = 0;
  std::map<std::string, bench::TableChanges> changes;
};

struct PhaseSpec {
  std::string name, table;
  std::function<void(RunParameters&)> params;
  std::function<void(Run&)> body;
};

std::vector<PhaseSpec> phaseSpecs() {
  return {
      {"merchandise", "imerch", [](RunParameters&) {},
       [](Run& run) { MERCHANDISE(run); }},
      {"standard stock", "istock", [](RunParameters& p) { p.lMerch = false; },
       [](Run& run) {
         MERCHANDISE(run);  // only opens ijournal, as before the stock phase of a run
         STANDARDSTOCK(run);
       }},
      {"negative stock", "istock",
       [](RunParameters& p) {
         p.lNegs = true;
         p.lMerch = p.lStock = p.lCus = p.lRep = p.lAppro = false;
       },
       [](Run& run) {
         MERCHANDISE(run);
         STANDARDSTOCK(run);
       }},
      {"balances", "customer", [](RunParameters&) {}, [](Run& run) { CUSTOMERBALANCES(run); }},
      {"sweep", "customer", [](RunParameters&) {}, [](Run& run) { CUSTOMERSWEEP(run); }},
  };
}

uint64_t recordsOf(const bench::Sample& s, const std::string& table) {
  if (table == "imerch") return s.summary.items;
  if (table == "istock") return s.summary.stockLines;
  return s.summary.customers;
}

PhaseResult runPhase(const PhaseSpec& phase, const bench::Sample& sample, const std::string& work) {
  bench::freshCopy(sample.dir, work);
  PhaseResult r{phase.name, phase.table, recordsOf(sample, phase.table), 0, {}};
  Run run;
  run.params.cBranch = std::string(1, tools::kSampleBranch);
  run.params.lOk = true;
  phase.params(run.params);
  headless(work, [&] {
    const auto start = Clock::now();
    phase.body(run);
    DBCLOSEALL();  // the tables written out and flushed, as at the end of the run
    r.seconds = secondsBetween(start, Clock::now());
  });
  r.changes = bench::changedRecords(sample.dir, work);
  return r;
}

// ------------------------------------------------------------------ whole run

struct WholeRun {
  double toReport = 0;  // start to the report on the screen
  double toExit = 0;    // start to the end, the report's two keys answered at once
  bench::Memory memory;
  int64_t maxRssKb = 0;
  double cpu = 0;  // user + system seconds of the whole program
  bench::PtyRun::IoCalls io;  // read and write calls up to the report
  int status = -1;
  std::map<std::string, bench::TableChanges> changes;
  bool identical = false;  // every file of the directory byte for byte as before
};

// Whether every file of `original` has the same bytes in `other`.
bool sameFiles(const std::string& original, const std::string& other) {
  std::vector<char> a(1 << 20), b(1 << 20);
  for (const std::string& file : bench::filesOf(original)) {
    std::ifstream x(file, std::ios::binary), y((fs::path(other) / fs::path(file).filename()).string(), std::ios::binary);
    if (!y) return false;
    for (;;) {
      x.read(a.data(), static_cast<std::streamsize>(a.size()));
      y.read(b.data(), static_cast<std::streamsize>(b.size()));
      if (x.gcount() != y.gcount() || std::memcmp(a.data(), b.data(), static_cast<size_t>(x.gcount())) != 0)
        return false;
      if (x.gcount() == 0) break;
    }
  }
  return true;
}

// What a run of vorn is asked to do: every phase, or the merchandise write-off alone.
enum class Scope { All, Merchandise };

// A run of `binary` in `work` as it is, on a pseudo-terminal; `wrapper`: a
// command vorn runs under (strace), or none.
WholeRun runWholeIn(const std::string& work, Scope scope, const std::string& binary, bool preview,
                    const std::vector<std::string>& wrapper) {
  WholeRun w;
  std::vector<std::string> command = wrapper;
  command.push_back(binary);
  if (preview) command.push_back("--preview");
  bench::PtyRun vorn(command, work);
  vorn.waitFor("Only un-expense negative standard stock");
  // Typed ahead: No to the mode, branch K, the other answers as they stand (or
  // merchandise alone: the bin and the rate as they stand, Yes to merchandise,
  // No to the four others), Yes.
  vorn.write("\r");
  vorn.write("k");
  if (scope == Scope::All) {
    vorn.write("\033[6~");  // Page Down
  } else {
    vorn.write("\r\r\rNNNN");
  }
  vorn.write("Y");
  const auto report = vorn.waitFor("quit)");
  w.toReport = secondsBetween(vorn.started(), report);
  w.io = vorn.ioCalls();
  vorn.write("\r");
  vorn.waitFor("continue");
  vorn.write("x");
  w.status = vorn.waitExit();
  w.toExit = secondsBetween(vorn.started(), vorn.ended());
  w.memory = vorn.memory();
  w.maxRssKb = vorn.maxRssKb();
  w.cpu = vorn.cpuSeconds();
  return w;
}

// The same on a fresh copy of the sample, with the records it changed.
WholeRun runWholeOnce(const bench::Sample& sample, const std::string& work, Scope scope = Scope::All,
                      const std::string& binary = gVorn, bool preview = false,
                      const std::vector<std::string>& wrapper = {}) {
  bench::freshCopy(sample.dir, work);
  WholeRun w = runWholeIn(work, scope, binary, preview, wrapper);
  w.changes = bench::changedRecords(sample.dir, work);
  if (preview) w.identical = sameFiles(sample.dir, work);
  return w;
}

// The better of two runs, each on a fresh copy; with `preview`, of vorn --preview.
WholeRun runWhole(const bench::Sample& sample, const std::string& work, bool preview = false) {
  WholeRun a = runWholeOnce(sample, work, Scope::All, gVorn, preview);
  WholeRun b = runWholeOnce(sample, work, Scope::All, gVorn, preview);
  return b.toReport < a.toReport ? b : a;
}

// ------------------------------------------------------------------ against the limit program

struct LimitRun {
  double seconds = 0;  // start to exit, the flushes included
  double cpu = 0;
};

LimitRun runLimitOnce(const bench::Sample& sample, const std::string& work, Scope scope,
                      const std::vector<std::string>& wrapper = {}) {
  bench::freshCopy(sample.dir, work);
  std::vector<std::string> command = wrapper;
  for (const std::string& a : {gLimit, std::string(scope == Scope::All ? "all" : "merchandise"), work,
                               std::string(1, tools::kSampleBranch)})
    command.push_back(a);
  bench::PtyRun limit(command, work);
  const int status = limit.waitExit();
  if (status != 0) throw std::runtime_error("bench_limit ended with status " + std::to_string(status) + ": " + limit.tail());
  return {secondsBetween(limit.started(), limit.ended()), limit.cpuSeconds()};
}

struct Against {
  Scope scope = Scope::All;
  WholeRun vorn;      // the best of the runs, start to report
  LimitRun limit;     // the best of the runs
  double vornCpuBest = 1e300, limitCpuBest = 1e300;
  double baselineToReport = 0, baselineCpuBest = 0;  // the --baseline binary, when given
  std::vector<std::string> differing;  // files whose bytes differ after the first pair of runs
};

// vorn and the limit program in turns, three times each, on fresh copies; the
// files both leave are compared byte for byte after the first pair.
Against againstLimit(const bench::Sample& sample, const std::string& work, Scope scope, const std::string& baseline) {
  Against a;
  a.scope = scope;
  a.vorn.toReport = 1e300;
  a.limit.seconds = 1e300;
  const std::string limitWork = work + "-limit";
  if (!baseline.empty()) {
    a.baselineToReport = a.baselineCpuBest = 1e300;
  }
  for (int i = 0; i < 3; ++i) {
    if (!baseline.empty()) {
      WholeRun b = runWholeOnce(sample, work, scope, baseline);
      a.baselineToReport = std::min(a.baselineToReport, b.toReport);
      a.baselineCpuBest = std::min(a.baselineCpuBest, b.cpu);
    }
    WholeRun v = runWholeOnce(sample, work, scope);
    LimitRun l = runLimitOnce(sample, limitWork, scope);
    if (i == 0) a.differing = bench::differingFiles(work, limitWork);
    if (v.toReport < a.vorn.toReport) a.vorn = v;
    if (l.seconds < a.limit.seconds) a.limit = l;
    a.vornCpuBest = std::min(a.vornCpuBest, v.cpu);
    a.limitCpuBest = std::min(a.limitCpuBest, l.cpu);
  }
  std::filesystem::remove_all(limitWork);
  return a;
}

LoopTimes consoleOnTerminal(const std::string& self, const bench::Sample& sample, const std::string& scratch) {
  const std::string out = scratch + "/console-loops.txt";
  fs::remove(out);
  bench::PtyRun child({self, "--console-child", out}, sample.dir);
  const int status = child.waitExit();
  LoopTimes t;
  std::ifstream in(out);
  if (status != 0 || !(in >> t.plain >> t.keyboard >> t.console >> t.records))
    throw std::runtime_error("the terminal loops failed, status " + std::to_string(status));
  return t;
}

// ------------------------------------------------------------------ system calls

// What strace -c counted: calls of each kind, and all of them.
struct CallCount {
  int64_t total = 0;
  std::vector<std::pair<std::string, int64_t>> kinds;  // most first
};

CallCount readStraceSummary(const std::string& file) {
  CallCount c;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // % time, seconds, usecs/call, calls, [errors,] syscall
    if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos || w[0].empty()) continue;
    const int64_t calls = std::stoll(w[3]);
    if (w.back() == "total") c.total = calls;
    else c.kinds.emplace_back(w.back(), calls);
  }
  if (c.total == 0) throw std::runtime_error("no strace summary in " + file);
  std::sort(c.kinds.begin(), c.kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return c;
}

std::vector<std::string> straceOf(const std::string& out) { return {"/usr/bin/strace", "-f", "-c", "-o", out, "--"}; }

struct Calls {
  CallCount vornAll, vornMerchandise, limitAll, limitMerchandise;
  WholeRun plain;  // a whole run without strace: its memory
};

Calls systemCalls(const bench::Sample& sample, const std::string& work) {
  Calls c;
  const std::string out = work + "-strace.txt";
  runWholeOnce(sample, work, Scope::All, gVorn, false, straceOf(out));
  c.vornAll = readStraceSummary(out);
  runWholeOnce(sample, work, Scope::Merchandise, gVorn, false, straceOf(out));
  c.vornMerchandise = readStraceSummary(out);
  runLimitOnce(sample, work, Scope::All, straceOf(out));
  c.limitAll = readStraceSummary(out);
  runLimitOnce(sample, work, Scope::Merchandise, straceOf(out));
  c.limitMerchandise = readStraceSummary(out);
  fs::remove(out);
  c.plain = runWholeOnce(sample, work, Scope::All);
  return c;
}

std::string topKinds(const CallCount& c, size_t n = 6) {
  std::string s;
  for (size_t i = 0; i < c.kinds.size() && i < n; ++i)
    s += (i ? ", " : "") + c.kinds[i].first + " " + std::to_string(c.kinds[i].second);
  return s;
}

// ------------------------------------------------------------------ report

struct SizeResult {
  uint64_t items = 0;
  uint64_t bytes = 0, imerchBytes = 0;
  double catAll = 0, catImerch = 0;
  double readPass = 0;
  uint64_t readRecords = 0;
  std::vector<PhaseResult> phases;
  WholeRun whole;
  WholeRun preview;  // the same run with --preview
  LoopTimes terminal, headlessLoops;
  Against merchandiseLimit, wholeLimit;
  Calls calls;
  uint64_t polledRecords = 0;  // records a whole run polls the keyboard for
};

struct Figures {
  std::vector<SizeResult> sizes;
  bool limitOnly = false;
  bool callsOnly = false;
};

std::string callsMarkdown(const std::vector<SizeResult>& results) {
  std::ostringstream o;
  o << "### System calls of the whole run (strace -c -f, from the program's start to its exit)\n\n"
    << "| items | what | vorn calls | limit calls | vorn's most frequent | the limit's most frequent |\n"
    << "|---:|---|---:|---:|---|---|\n";
  for (const SizeResult& r : results)
    for (const auto& [what, v, l] : {std::tuple{"whole run", &r.calls.vornAll, &r.calls.limitAll},
                                     std::tuple{"merchandise", &r.calls.vornMerchandise, &r.calls.limitMerchandise}})
      o << fmt("| %llu | %s | %lld | %lld | %s | %s |\n", static_cast<unsigned long long>(r.items), what,
               static_cast<long long>(v->total), static_cast<long long>(l->total), topKinds(*v).c_str(),
               topKinds(*l).c_str());
  o << "\n### Peak memory of a whole run (no strace)\n\n"
    << "| items | start to report | VmHWM (getrusage) | peak RssAnon | peak RssFile |\n|---:|---:|---:|---:|---:|\n";
  for (const SizeResult& r : results)
    o << fmt("| %llu | %.3f s | %.1f MB | %.1f MB | %.1f MB |\n", static_cast<unsigned long long>(r.items),
             r.calls.plain.toReport, static_cast<double>(r.calls.plain.maxRssKb) / 1024,
             static_cast<double>(r.calls.plain.memory.peakAnonKb) / 1024,
             static_cast<double>(r.calls.plain.memory.peakFileKb) / 1024);
  return o.str();
}

std::string limitMarkdown(const std::vector<SizeResult>& results) {
  std::ostringstream o;
  o << "### Against the limit programs (same changes, plain code, one flush per changed file at the end)\n\n"
    << "| items | what | vorn to report | limit | vorn / limit | vorn CPU | limit CPU | CPU ratio | files |\n"
    << "|---:|---|---:|---:|---:|---:|---:|---:|---|\n";
  for (const SizeResult& r : results)
    for (const Against* a : {&r.merchandiseLimit, &r.wholeLimit})
      o << fmt("| %llu | %s | %.3f s | %.3f s | %.2f× | %.3f s | %.3f s | %.2f× | %s |\n",
               static_cast<unsigned long long>(r.items), a->scope == Scope::All ? "whole run" : "merchandise",
               a->vorn.toReport, a->limit.seconds, a->vorn.toReport / a->limit.seconds, a->vornCpuBest,
               a->limitCpuBest, a->vornCpuBest / a->limitCpuBest,
               a->differing.empty() ? "the same bytes" : ("DIFFER: " + a->differing.front()).c_str());
  o << "\nBest of three runs each, vorn and the limit program taking turns on fresh copies; vorn from its\n"
    << "start to the report on the screen, the limit program from its start to its exit. CPU is user +\n"
    << "system time of the whole process, the best of the three.\n";
  bool baseline = false;
  for (const SizeResult& r : results) baseline = baseline || r.wholeLimit.baselineToReport > 0;
  if (baseline) {
    o << "\nThe --baseline binary in the same turns:\n\n"
      << "| items | what | baseline to report | baseline CPU | this build to report | this build CPU | CPU this / baseline |\n"
      << "|---:|---|---:|---:|---:|---:|---:|\n";
    for (const SizeResult& r : results)
      for (const Against* a : {&r.merchandiseLimit, &r.wholeLimit})
        o << fmt("| %llu | %s | %.3f s | %.3f s | %.3f s | %.3f s | %.2f |\n", static_cast<unsigned long long>(r.items),
                 a->scope == Scope::All ? "whole run" : "merchandise", a->baselineToReport, a->baselineCpuBest,
                 a->vorn.toReport, a->vornCpuBest, a->vornCpuBest / a->baselineCpuBest);
  }
  return o.str();
}

std::string markdown(const Figures& figures) {
  const std::vector<SizeResult>& results = figures.sizes;
  if (figures.limitOnly) return limitMarkdown(results);
  if (figures.callsOnly) return callsMarkdown(results);
  std::ostringstream o;
  o << "### Read pass over imerch (code and loc of every record, DBUSEAREA/FIELDREF/FIELDGET/DBSKIP)\n\n"
    << "| items | imerch MB | engine | records/s | cat imerch | engine / cat |\n|---:|---:|---:|---:|---:|---:|\n";
  for (const SizeResult& r : results)
    o << fmt("| %llu | %.1f | %.3f s | %s | %.3f s | %.1f× |\n", static_cast<unsigned long long>(r.items),
             static_cast<double>(r.imerchBytes) / 1e6,
             r.readPass, rate(static_cast<double>(r.readRecords), r.readPass).c_str(), r.catImerch,
             r.readPass / r.catImerch);
  o << "\n### Each phase alone (headless Runtime, fresh copy, closing and flushing included)\n\n"
    << "| items | phase | walks | wall | records/s | records changed |\n|---:|---|---:|---:|---:|---|\n";
  for (const SizeResult& r : results)
    for (const PhaseResult& p : r.phases)
      o << fmt("| %llu | %s | %llu %s | %.3f s | %s | %s |\n", static_cast<unsigned long long>(r.items),
               p.name.c_str(), static_cast<unsigned long long>(p.walked), p.table.c_str(), p.seconds,
               rate(static_cast<double>(p.walked), p.seconds).c_str(), bench::describe(p.changes).c_str());
  o << "\n### Whole run of vorn on a pseudo-terminal (branch K, every switch on, answers typed ahead)\n\n"
    << "| items | files MB | cat all files | start to report | run / cat | to exit | records/s | growth |\n"
    << "|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const SizeResult& r = results[i];
    const std::string growth =
        i == 0 ? "" : fmt("%.2f× for %.0f× the items", r.whole.toReport / results[i - 1].whole.toReport,
                          static_cast<double>(r.items) / static_cast<double>(results[i - 1].items));
    o << fmt("| %llu | %.1f | %.3f s | %.3f s | %.2f× | %.3f s | %s | %s |\n",
             static_cast<unsigned long long>(r.items), static_cast<double>(r.bytes) / 1e6, r.catAll,
             r.whole.toReport, r.whole.toReport / r.catAll, r.whole.toExit,
             rate(static_cast<double>(r.polledRecords), r.whole.toReport).c_str(), growth.c_str());
  }
  o << "\n### The same run as a preview (vorn --preview: every file opened through a private copy)\n\n"
    << "| items | real run to report | preview to report | preview / real | preview to exit | CPU real | CPU preview "
       "| peak RssAnon real | peak RssAnon preview | files after the preview |\n"
    << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
  for (const SizeResult& r : results)
    o << fmt("| %llu | %.3f s | %.3f s | %.2f× | %.3f s | %.3f s | %.3f s | %.1f MB | %.1f MB | %s |\n",
             static_cast<unsigned long long>(r.items), r.whole.toReport, r.preview.toReport,
             r.preview.toReport / r.whole.toReport, r.preview.toExit, r.whole.cpu, r.preview.cpu,
             static_cast<double>(r.whole.memory.peakAnonKb) / 1024,
             static_cast<double>(r.preview.memory.peakAnonKb) / 1024,
             r.preview.identical ? "byte-identical" : ("CHANGED: " + bench::describe(r.preview.changes)).c_str());
  o << "\nRecords changed by the whole run:\n\n";
  for (const SizeResult& r : results)
    o << fmt("- %llu items: %s (exit status %d)\n", static_cast<unsigned long long>(r.items),
             bench::describe(r.whole.changes).c_str(), r.whole.status);
  o << "\n" << limitMarkdown(results);
  o << "\n### System calls and CPU time of the whole run (up to the report)\n\n"
    << "| items | write calls | read calls | CPU time (user + system) | CPU / wall |\n|---:|---:|---:|---:|---:|\n";
  for (const SizeResult& r : results)
    o << fmt("| %llu | %lld | %lld | %.3f s | %.0f%% |\n", static_cast<unsigned long long>(r.items),
             static_cast<long long>(r.whole.io.writes), static_cast<long long>(r.whole.io.reads), r.whole.cpu,
             r.whole.cpu / r.whole.toExit * 100);
  o << "\n### Peak memory of the whole run\n\n"
    << "| items | VmHWM (getrusage) | peak RssAnon | peak RssFile | RssAnon over the smallest |\n"
    << "|---:|---:|---:|---:|---:|\n";
  for (const SizeResult& r : results)
    o << fmt("| %llu | %.1f MB | %.1f MB | %.1f MB | %+.1f MB |\n", static_cast<unsigned long long>(r.items),
             static_cast<double>(r.whole.maxRssKb) / 1024, static_cast<double>(r.whole.memory.peakAnonKb) / 1024,
             static_cast<double>(r.whole.memory.peakFileKb) / 1024,
             static_cast<double>(r.whole.memory.peakAnonKb - results.front().whole.memory.peakAnonKb) / 1024);
  o << "\n### Keyboard poll and screen output (INKEY alone, and INKEY + DEVPOS/DEVOUT, every record, over imerch)\n\n"
    << "| items | backend | loop without | with INKEY | INKEY per record | with INKEY + DEVOUT | both per record | share of the whole run |\n"
    << "|---:|---|---:|---:|---:|---:|---:|---:|\n";
  for (const SizeResult& r : results) {
    for (const auto& [name, t] : {std::pair{"terminal", r.terminal}, std::pair{"headless", r.headlessLoops}}) {
      const double records = static_cast<double>(t.records);
      const double keyboard = std::max(0.0, t.keyboard - t.plain) / records;
      const double perRecord = std::max(0.0, t.console - t.plain) / records;
      const double share = perRecord * static_cast<double>(r.polledRecords) / r.whole.toReport;
      o << fmt("| %llu | %s | %.3f s | %.3f s | %.1f ns | %.3f s | %.1f ns | %.1f%% |\n",
               static_cast<unsigned long long>(r.items), name, t.plain, t.keyboard, keyboard * 1e9, t.console,
               perRecord * 1e9, share * 100);
    }
  }
  o << "\nThe share is the cost per record times the records a whole run polls the keyboard for\n"
    << "(imerch, istock, and customer twice), over the run's time to the report.\n";
  return o.str();
}

std::vector<uint64_t> parseSizes(const std::string& text) {
  std::vector<uint64_t> sizes;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) sizes.push_back(std::stoull(item));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--console-child") return consoleChild(argv[2]);
  // One whole run in DIR as it is (no copy; for bench/share): its times on stdout.
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--run-in") {
    try {
      const WholeRun w = runWholeIn(argv[2], Scope::All, argc == 4 ? argv[3] : gVorn, false, {});
      std::printf("to_report %.3f to_exit %.3f cpu %.3f status %d\n", w.toReport, w.toExit, w.cpu, w.status);
      return w.status == 0 ? 0 : 1;
    } catch (const std::exception& e) {
      std::cerr << "bench_vorn: " << e.what() << "\n";
      return 1;
    }
  }

  std::vector<uint64_t> sizes{10'000, 100'000, 1'000'000};
  const char* env = std::getenv("VORN_BENCH_DATA");
  std::string root = env && *env ? env : VORN_BENCH_DATA_DEFAULT;
  std::string out;
  uint64_t seed = 1;
  bool limitOnly = false;  // --parts limit: only vorn against the limit programs
  bool callsOnly = false;  // --parts calls: only the system calls and the peak memory
  std::string baseline;    // --baseline BINARY: an older vorn run in the same turns
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--sizes") sizes = parseSizes(argv[i + 1]);
    else if (arg == "--data") root = argv[i + 1];
    else if (arg == "--out") out = argv[i + 1];
    else if (arg == "--seed") seed = std::stoull(argv[i + 1]);
    else if (arg == "--parts") {
      limitOnly = std::string(argv[i + 1]) == "limit";
      callsOnly = std::string(argv[i + 1]) == "calls";
    } else if (arg == "--baseline") baseline = argv[i + 1];
    else if (arg == "--vorn") gVorn = argv[i + 1];
    else if (arg == "--limit") gLimit = argv[i + 1];
    else {
      std::cerr << "usage: bench_vorn [--sizes N,N,...] [--data DIR] [--seed S] [--out FILE] [--parts all|limit|calls]\n"
                 "                  [--baseline VORN_BINARY] [--vorn VORN_BINARY] [--limit LIMIT_BINARY]\n";
      return 2;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();

  try {
    fs::create_directories(root);
    root = fs::canonical(root).string();
    const std::string work = root + "/work";
    Figures figures;
    std::vector<SizeResult>& results = figures.sizes;
    bool sameAsLimit = true;
    figures.limitOnly = limitOnly;
    figures.callsOnly = callsOnly;
    for (uint64_t items : sizes) {
      std::cerr << "== " << items << " items\n";
      SizeResult r;
      r.items = items;
      const bench::Sample sample = bench::ensureSample(root, items, seed);
      const std::vector<std::string> files = bench::filesOf(sample.dir);
      r.bytes = bench::bytesOf(files);
      r.polledRecords = sample.summary.items + sample.summary.stockLines + 2 * sample.summary.customers;

      if (callsOnly) {
        r.calls = systemCalls(sample, work);
        std::cerr << fmt("system calls: whole run %lld (limit %lld), merchandise %lld (limit %lld); peak RssAnon %.1f MB\n",
                         static_cast<long long>(r.calls.vornAll.total), static_cast<long long>(r.calls.limitAll.total),
                         static_cast<long long>(r.calls.vornMerchandise.total),
                         static_cast<long long>(r.calls.limitMerchandise.total),
                         static_cast<double>(r.calls.plain.memory.peakAnonKb) / 1024);
        results.push_back(std::move(r));
        continue;
      }
      if (!limitOnly) {
      r.imerchBytes = bench::bytesOf({sample.dir + "/imerch.dbf"});
      r.catImerch = bench::catSeconds({sample.dir + "/imerch.dbf"});
      headless(sample.dir, [&] {
        double best = 1e300;
        for (int i = 0; i < 3; ++i) best = std::min(best, imerchPass(Loop::Plain, r.readRecords));
        r.readPass = best;
      });
      std::cerr << fmt("read pass %.3f s, cat %.3f s\n", r.readPass, r.catImerch);

      for (const PhaseSpec& phase : phaseSpecs()) {
        r.phases.push_back(runPhase(phase, sample, work));
        std::cerr << fmt("%s %.3f s: %s\n", phase.name.c_str(), r.phases.back().seconds,
                         bench::describe(r.phases.back().changes).c_str());
      }

      r.whole = runWhole(sample, work);
      r.preview = runWhole(sample, work, true);
      std::cerr << fmt("preview %.3f s to the report, %.3f s CPU, peak anon %.1f MB, files %s\n",
                       r.preview.toReport, r.preview.cpu, static_cast<double>(r.preview.memory.peakAnonKb) / 1024,
                       r.preview.identical ? "byte-identical" : "CHANGED");
      r.catAll = bench::catSeconds(bench::filesOf(sample.dir));
      std::cerr << fmt("whole run %.3f s to the report (cat %.3f s), %.3f s CPU, peak anon %.1f MB\n",
                       r.whole.toReport, r.catAll, r.whole.cpu, static_cast<double>(r.whole.memory.peakAnonKb) / 1024);

      }
      r.merchandiseLimit = againstLimit(sample, work, Scope::Merchandise, baseline);
      r.wholeLimit = againstLimit(sample, work, Scope::All, baseline);
      for (const Against* a : {&r.merchandiseLimit, &r.wholeLimit}) {
        std::cerr << fmt("%s: vorn %.3f s (CPU %.3f s), limit %.3f s (CPU %.3f s), %.2fx\n",
                         a->scope == Scope::All ? "whole run" : "merchandise", a->vorn.toReport, a->vornCpuBest,
                         a->limit.seconds, a->limitCpuBest, a->vorn.toReport / a->limit.seconds);
        for (const std::string& d : a->differing) std::cerr << "  differs from the limit program's: " << d << "\n";
        if (!a->differing.empty()) sameAsLimit = false;
      }

      if (!limitOnly) {
        r.terminal = consoleOnTerminal(self, sample, root);
        headless(sample.dir, [&] { r.headlessLoops = compareLoops(); });
        std::cerr << fmt("loops on the terminal: %.3f s plain, %.3f s with the console\n", r.terminal.plain,
                         r.terminal.console);
      }
      results.push_back(std::move(r));
    }
    fs::remove_all(work);

    std::ostringstream head;
    head << "Machine: " << sysconf(_SC_NPROCESSORS_ONLN) << " cores (nproc); seed " << seed << ".\n\n";
    const std::string text = head.str() + markdown(figures);
    std::cout << text;
    if (!out.empty()) std::ofstream(out) << text;
    if (!sameAsLimit) {
      std::cerr << "bench_vorn: vorn's files differ from the limit program's\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "bench_vorn: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

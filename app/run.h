// The run: the operator's parameters, the statistics the phases gather, the
// protocols every phase uses, and the steps of MAIN.
#pragma once

#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "runtime/base/date.h"
#include "runtime/rt.h"

#include "data/tables.h"

namespace vorn {

// The branch codes the operator may give.
inline constexpr std::string_view cLocRange = data::branchCodes;

struct RunStatistics {
  double nMerchCost = 0;
  double nMerchValue = 0;
  double nMerchItems = 0;
  double nStockCost = 0;
  double nStockValue = 0;
  double nStockQty = 0;
  double nCusBalance = 0;
  // The records each kind changed: stock lines written off, customers whose
  // balance was removed, repairs cancelled, appros returned, instalments paid.
  double nStockLines = 0;
  double nCustomers = 0;
  double nRepairs = 0;
  double nAppros = 0;
  double nInstalments = 0;
  bool lEscaped = false;
};
// The totals as text (each figure by its name) and back: what a batch of the
// redo file carries, so that a run stopped part way is counted by the next one.
std::string TOTALSTEXT(const RunStatistics& s);
RunStatistics TOTALSOF(std::string_view text);

// The kinds of data a run removes, in the order of its phases: the merchandise
// phase's items, the standard stock phase's lines (or, in negative-stock mode,
// its negative quantities), the customer balance phase's balances, and the
// customer sweep's repairs, appros and instalments.
enum class Kind { Merchandise, StandardStock, NegativeStock, Balances, Repairs, Appros, Instalments };
inline constexpr Kind kKinds[] = {Kind::Merchandise, Kind::StandardStock, Kind::NegativeStock, Kind::Balances,
                                  Kind::Repairs,     Kind::Appros,        Kind::Instalments};

// What became of each kind of data in the run: not chosen; chosen and not
// reached (the run stopped before its phase); under way (its phase began, and
// had not ended when the run stopped: stopped part way); done; or skipped
// because another program held its table.
class KindOutcomes {
 public:
  enum class State { NotChosen, NotReached, UnderWay, Done, Held };

  KindOutcomes() = default;
  // Every kind the answers chose is not reached yet, the others not chosen.
  explicit KindOutcomes(const RunParameters& chosen);

  // The kinds a phase removes (MERCHANDISE, STANDARDSTOCK ...), by its name in
  // RunPhase: under way as it begins, done as it ends (those not held).
  void begin(std::string_view phase);
  void end(std::string_view phase);
  // The kind is skipped: another program holds `table`.
  void held(Kind kind, std::string table);
  // The run stopped before its first change: a kind under way was not reached.
  void nothingChanged();

  State state(Kind kind) const { return states_[index(kind)]; }
  bool anyHeld() const;
  // One line per kind, its name, what became of it and, where it was done or
  // under way, what it changed: "repairs                  done: 3 repairs".
  std::vector<std::string> lines(const RunStatistics& counted) const;

 private:
  static size_t index(Kind kind) { return static_cast<size_t>(kind); }
  State states_[std::size(kKinds)] = {};
  std::string heldTables_[std::size(kKinds)];
};

struct Run {
  RunParameters params;
  RunStatistics stats;
  RunOptions options;  // from the command line: preview, backup, kept report
  std::string recovered;  // the report's line on an unfinished run completed first; empty: none
  std::string recoveredTotals;  // what that run had removed (TOTALSTEXT); empty: none
  // For the kept report: when the run started, how far it got.
  Date startDate;
  std::string startTime;           // "hh:mm:ss"
  bool lConfirmed = false;         // the parameters screen was confirmed
  Date confirmedDate;              // when it was: the run's duration counts from there
  std::string confirmedTime;
  KindOutcomes outcomes;           // what became of each kind of data
  std::vector<ext::OtherIndex> otherIndexes;  // the retail system's indexes over imerch, istock, ijournal
  bool lBackupMade = false;        // --backup's copies are made and checked
  std::string cPhase;              // the phase under way ("merchandise" ...), empty before and after them
  bool lSweepBegun = false;        // the customer sweep has begun
  mutable bool lReportKept = false;  // the report file has this run's entry (kept by the protocols)
};

// Fixed use of the work areas.
enum Area : int {
  kAreaMain = 1,     // imerch, istock, customer
  kAreaSecond = 2,   // isub, control, repairs
  kAreaJournal = 3,  // ijournal, cjournal
  kAreaAppro = 4,    // iappro
  kAreaInstall = 5,  // cinstall
};

// The main procedure: the parameters screen, the phases in their order, the end of run.
void MAIN();
// This program's addition to the runtime's entry, so in namespace ext as the
// runtime's additions are (runtime/rt.h):
namespace ext {
// MAIN with the command line's options (MAIN is ext::MAINWITH({})): a preview (every table and index
// read and written through a private copy), a backup before the first change,
// the report kept in a file.
void MAINWITH(const RunOptions& options);
}  // namespace ext

// Copies every table, memo file and index that the chosen phases open into
// options.backupDir (made for it; it must be new or empty), flushed to disk and
// checked against the originals while they are held. Row 23 names the file
// being copied. Any failure: an alert naming the file and the reason, then the
// program stops with nothing changed.
void BACKUPTABLES(const RunParameters& params, const std::string& backupDir);

// The runtime settings that hold for the whole run (date format, epoch,
// century, cursor, open mode, deleted records hidden, cancel key, type-ahead,
// message row), applied once before the parameters screen is first drawn.
void APPLYENVIRONMENT();

// How the parameters screen ended: confirmed ("All right to proceed?" Y), left
// with Escape on a question or the form, or declined (N at the confirmation).
enum class ParametersEnd { Confirmed, Escaped, Declined };

// The parameters screen loop, with the environment settings before it. Once
// Confirmed, cBranch is trimmed.
ParametersEnd RUNPARAMETERS(RunParameters& params);

// The settings and the data directory check of RUNPARAMETERS, then the answers
// given on the command line (already checked as the screen checks them) in
// place of the screen's, confirmed: cBranch one letter, lOk true.
void TAKEANSWERS(RunParameters& params, const RunParameters& answers);

// A table the chosen phases open, with the index files they open beside it.
struct PhaseTable {
  data::Name table;
  std::vector<data::Name> indexes;
};

// Every table the chosen phases open, with its indexes, in the order CHECKFILES
// checks them: what it checks is what BACKUPTABLES copies.
std::vector<PhaseTable> TablesOfTheChosenPhases(const RunParameters& params);

// Every table and index the chosen phases will open, found and checked before
// the first change: headers, key expressions, the fields read and written with
// their types, and the markers their fields must hold in full. A fault is the
// runtime error naming the file; a table another program holds is passed over.
void CHECKFILES(const RunParameters& params);

// Selects the area and opens the table there exclusively; when an index is named,
// it becomes the only, controlling order. Returns false when NETERR() says another
// process holds the table (the area stays empty); the caller reacts.
bool ExclusiveOpen(int area, std::string_view table, std::string_view index = {});

// Closes all tables, shows the interruption alert, prints the report with the
// statistics as they stand and lEscaped replaced by `flag`, then stops the program.
[[noreturn]] void AbortWithReport(const Run& run, bool flag);

// The run cannot go on once it may have changed data (a table another process
// holds, the control table without its record of debtor totals): closes all
// tables, shows `alert`, then stops as AbortWithReport(run, false) does, the
// kept report giving `alert` as the reason.
[[noreturn]] void AbortWithAlert(const Run& run, std::string_view alert);

// The phases, in the order of the run.
void MERCHANDISE(Run& run);
void STANDARDSTOCK(Run& run);
void CUSTOMERBALANCES(Run& run);
void CUSTOMERSWEEP(Run& run);

// What the report shows and does beyond the twelve values.
struct ReportNotes {
  bool lPreview = false;  // a preview: "WOULD BE deleted", and a line saying nothing changed
  std::string recovered;  // what the start of the run completed of an unfinished one; empty: nothing
  std::vector<std::string> recoveredTotals;  // what that run had removed, in the report's lines
  // Called with the report's lines once they are on the screen (--report keeps them).
  std::function<void(const std::vector<std::string>& lines)> shown;
};

// The retail system's own indexes (OTHERINDEXES) as the run leaves them, one
// line each: its file, table and key, and whether it needs the retail system's
// reindex (its key uses a field the run changed, or it lacks the run's new
// journal entries) and why, or is still current. staleOnly: those needing it.
std::vector<std::string> INDEXLINES(const std::vector<ext::OtherIndex>& indexes, const RunStatistics& counted,
                                    const std::string& cBranch, bool staleOnly);

// The report's lines, one per line output, the first the blank line above the title.
std::vector<std::string> REPORTLINES(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost,
                                     double nStockValue, double nStockQty, double nCusBalance, bool lEscaped,
                                     const std::string& cBranch, bool lCus, bool lRep, bool lAppro, bool lPreview);

// The deletion report.
void SHOWSTATS(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost, double nStockValue,
               double nStockQty, double nCusBalance, bool lEscaped, const std::string& cBranch, bool lCus,
               bool lRep, bool lAppro, const ReportNotes& notes);
void SHOWSTATS(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost, double nStockValue,
               double nStockQty, double nCusBalance, bool lEscaped, const std::string& cBranch, bool lCus,
               bool lRep, bool lAppro);

}  // namespace vorn

// The run: the operator's parameters, the statistics the phases gather, the
// protocols every phase uses, and the steps of MAIN.
#pragma once

#include <string>
#include <string_view>

#include "data/tables.h"

namespace vorn {

// The branch codes the operator may give.
inline constexpr std::string_view cLocRange = data::branchCodes;

struct RunParameters {
  std::string cBranch = " ";
  bool lNegs = false;
  double nBin2Keep = 0;
  double nXchnge = 1;
  bool lMerch = true;
  bool lStock = true;
  bool lCus = true;
  bool lRep = true;
  bool lAppro = true;
  bool lOk = false;
};

struct RunStatistics {
  double nMerchCost = 0;
  double nMerchValue = 0;
  double nMerchItems = 0;
  double nStockCost = 0;
  double nStockValue = 0;
  double nStockQty = 0;
  double nCusBalance = 0;
  bool lEscaped = false;
};

struct Run {
  RunParameters params;
  RunStatistics stats;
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

// The runtime settings that hold for the whole run (date format, epoch,
// century, cursor, open mode, deleted records hidden, cancel key, type-ahead,
// message row), applied once before the parameters screen is first drawn.
void APPLYENVIRONMENT();

// The parameters screen loop, with the environment settings before it. Returns
// true when the operator confirmed; cBranch is then trimmed. False: the operator left.
bool RUNPARAMETERS(RunParameters& params);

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

// A failed exclusive open once the run may have changed data: closes all
// tables, shows `alert`, then AbortWithReport(run, false).
[[noreturn]] void AbortWithAlert(const Run& run, std::string_view alert);

// The phases, in the order of the run.
void MERCHANDISE(Run& run);
void STANDARDSTOCK(Run& run);
void CUSTOMERBALANCES(Run& run);
void CUSTOMERSWEEP(Run& run);

// The deletion report.
void SHOWSTATS(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost, double nStockValue,
               double nStockQty, double nCusBalance, bool lEscaped, const std::string& cBranch, bool lCus,
               bool lRep, bool lAppro);

}  // namespace vorn

// The opening of MAIN: the settings that hold for the whole run, then the run
// parameters screen, pass after pass, until the operator confirms or leaves;
// or, for a run without a screen, the answers given on the command line.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

constexpr std::string_view kRule = "-====----------------------------------------------------------";
constexpr std::string_view kTitle = "vorn ver.2 - PERMANENTLY DELETE BRANCH DATA FROM LOCAL SYSTEM";

void Say(int row, int col, std::string_view text) {
  DEVPOS(row, col);
  DEVOUT(text);
}

// The prompt at (row, col) and its field one column after it.
void SayGet(GetList& getList, int row, int col, std::string_view prompt, GetSetBlock block, const char* name,
            const char* picture, std::function<bool()> valid = {}) {
  Say(row, col, prompt);
  // Say leaves the cursor just after the prompt, so ROW() and COL() + 1 place the field whatever
  // the prompt's length. The field is shown at once but takes no input until the next Read.
  getList.push_back(GET(ROW(), COL() + 1, std::move(block), name, picture, NIL, std::move(valid)).display());
}

// A read over the fields created since the previous one. False: it ended with Escape.
bool Read(GetList& getList) {
  READMODAL(getList);
  // Emptying the list here keeps the next Read from going over fields that were already answered.
  getList.clear();
  return LASTKEY() != K_ESC;
}

// cBranch $ cLocRange: the value is a substring of the branch codes.
bool IsBranchCode(const std::string& cBranch) {
  // find returns 0 for an empty string, so without the first test an empty branch would pass as a
  // code.
  return !cBranch.empty() && cLocRange.find(cBranch) != std::string_view::npos;
}

// The retail system's default data directory holds these three tables.
void CheckDataDirectory() {
  for (std::string_view name : {"customer.dbf", "imerch.dbf", "istock.dbf"}) {
    if (!FILE(name)) {
      ALERT("This program must be executed while logged into the default Talvik data directory.");
      Say(5, 20, "Operation aborted!");
      _QUIT();
    }
  }
}

// All five switches go off, so a negative stock run leaves customers, repairs and appros alone:
// both customer phases test these switches before they change a record.
void NegativeStockForm(GetList& getList, RunParameters& params) {
  params.lMerch = false;
  params.lStock = false;
  params.lCus = false;
  params.lRep = false;
  params.lAppro = false;
  SayGet(getList, 5, 1, "Enter the branch to un-expense the negateve stock from:", ANCHORCB(params.cBranch), "cBranch",
         "!#", [&params] { return IsBranchCode(params.cBranch); });
}

void FullForm(GetList& getList, RunParameters& params) {
  Say(5, 1, "Enter the branch that is to be expelled from the system:");
  SayGet(getList, 7, 9, "This WAS a donor branch, and is now redundant: ", ANCHORCB(params.cBranch), "cBranch", "!",
         [&params] { return IsBranchCode(params.cBranch); });
  SayGet(getList, 8, 9, "But KEEP inventory flagged as Bin# (0=ignore): ", ANCHORCB(params.nBin2Keep), "nBin2Keep",
         "999");
  // A rate of 0 keeps the cursor in the field, as a wrong branch code does.
  SayGet(getList, 9, 15, "Exchange rate, local/USD: (USD=1), Local=", ANCHORCB(params.nXchnge), "nXchnge",
         "999.999", [&params] { return IsExchangeRate(params.nXchnge); });
  Say(11, 1, "Select files which are to be examined for branch data:");
  SayGet(getList, 12, 10, "Merchandise: ", ANCHORCB(params.lMerch), "lMerch", "Y");
  Say(12, 27, "(Chosen merchandise will be expensed out-of-stock)");
  SayGet(getList, 13, 10, "StandardStk: ", ANCHORCB(params.lStock), "lStock", "Y");
  Say(13, 27, "(Only branch quantities will be 'expensed')");
  SayGet(getList, 14, 10, "  Customers: ", ANCHORCB(params.lCus), "lCus", "Y");
  Say(14, 27, "(Only customer balances will be zeroed.)");
  SayGet(getList, 15, 10, "    Repairs: ", ANCHORCB(params.lRep), "lRep", "Y");
  Say(15, 27, "(Active repairs will be 'Cancelled')");
  SayGet(getList, 16, 10, "     Appros: ", ANCHORCB(params.lAppro), "lAppro", "Y");
  Say(16, 27, "(Active appros will be marked 'returned')");
  Say(19, 1, "IMPORTANT!!  This program requires exclusive use of several data");
  Say(20, 1, "files for sevaral minutes or more.  It must be run AFTER BUSINESS HOURS.");
  Say(21, 10, "(You may interrupt the run at any time by pressing Escape)");
}

}  // namespace

void APPLYENVIRONMENT() {
  // The century setting is read here before it is turned off two lines down; in the other order
  // the four-digit year format could not be chosen.
  SET(kSetDateFormat, SET(kSetCentury).l() ? "dd/mm/yyyy" : "dd/mm/yy");
  // Two-digit years fall in 1950 to 2049: 50 is read as 1950 and 49 as 2049.
  SET(kSetEpoch, 1950);
  SET(kSetCentury, false);
  SETCURSOR(1);
  SET(kSetExclusive, false);
  // Records marked as deleted are passed over when a phase skips through a table.
  SET(kSetDeleted, true);
  SETCANCEL(false);
  SET(kSetTypeahead, 52);
  SET(kSetMessage, 24);
  SET(kSetMcenter, false);
}

namespace {

// A run that stopped part way is completed before this one changes anything:
// the operator reads which before confirming (rows 19 to 21, wrapped).
void SayUnfinished() {
  std::string text = ext::DBUNFINISHED();
  for (int row = 19; row <= 21 && !text.empty(); ++row) {
    size_t cut = text.size() <= 78 ? text.size() : text.rfind(' ', 78);
    if (cut == std::string::npos || cut == 0) cut = std::min<size_t>(78, text.size());
    Say(row, 1, text.substr(0, cut));
    text = LTRIM(text.substr(cut));
  }
}

}  // namespace

ParametersEnd RUNPARAMETERS(RunParameters& params) {
  APPLYENVIRONMENT();

  GetList getList;
  while (!params.lOk) {
    SCROLL();
    SETPOS(0, 0);
    Say(1, 4, kRule);
    Say(3, 4, kRule);
    Say(2, 5, kTitle);

    CheckDataDirectory();

    SayGet(getList, 4, 1, "Only un-expense negative standard stock from one branch:", ANCHORCB(params.lNegs), "lNegs",
           "Y");
    if (!Read(getList)) return ParametersEnd::Escaped;

    if (params.lNegs) {
      NegativeStockForm(getList, params);
    } else {
      FullForm(getList, params);
    }
    if (!Read(getList)) return ParametersEnd::Escaped;

    if (TRIM(params.cBranch) == "A" &&
        ALERT("CAUTION: Donor branch code was;not usually the default, 'A'.;Are you sure 'A' is correct?",
              {"No", "Yes"}) != 2) {
      continue;
    }

    SayUnfinished();
    SayGet(getList, 22, 50, "All right to proceed? ", ANCHORCB(params.lOk), "lOk", "Y");
    if (!Read(getList)) return ParametersEnd::Escaped;
    if (!params.lOk) return ParametersEnd::Declined;
  }
  params.cBranch = TRIM(params.cBranch);
  return ParametersEnd::Confirmed;
}

// Does the same setup and directory check as the screen, but asks nothing, not even the caution
// about branch A. lOk is set after the copy because the copy replaces the whole of params.
void TAKEANSWERS(RunParameters& params, const RunParameters& answers) {
  APPLYENVIRONMENT();
  CheckDataDirectory();
  params = answers;
  params.lOk = true;
}

}  // namespace vorn

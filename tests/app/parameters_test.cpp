// The run parameters screen: the two forms as the operator first sees them,
// the branch validation, the caution for branch A, the confirmation, every way
// out, and the settings applied before the screen.
#include <cctype>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/rt.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

// Expected rows are exact pictures of the screen. ScreenRow puts each text at its column, and
// ExpectRows compares whole rows, so stray text in a column that should be blank fails a test as
// well.
const std::string kRuleRow = ScreenRow({{4, "-====----------------------------------------------------------"}});
const std::string kTitleRow = ScreenRow({{5, "vorn ver.2 - PERMANENTLY DELETE BRANCH DATA FROM LOCAL SYSTEM"}});
// The 56 characters start at column 1 and end at column 56; one blank follows, and the answer
// field sits at column 58, where the cursor is expected.
constexpr std::string_view kModePrompt = "Only un-expense negative standard stock from one branch:";
// The semicolons part the lines of the alert, which makes three lines.
constexpr std::string_view kCaution =
    "CAUTION: Donor branch code was;not usually the default, 'A'.;Are you sure 'A' is correct?";

// Gives rows 0 to 4, with the mode question on row 4. The forms append to this vector, so an
// element's index is its row on the screen; inserting a row here shifts every row after it.
std::vector<std::string> Banner(char lNegs) {
  return {kBlankRow, kRuleRow, kTitleRow, kRuleRow, ScreenRow({{1, kModePrompt}, {58, std::string(1, lNegs)}})};
}

// The full form as drawn with the given field texts.
std::vector<std::string> FullForm(std::string_view branch, std::string_view bin, std::string_view rate,
                                  std::string_view switches) {
  // The full form only follows the answer N to the mode question, so the banner above it shows N.
  std::vector<std::string> rows = Banner('N');
  // Picks one character of `switches`, in the order merchandise, standard stock, customers,
  // repairs, appros. "NYYYY" therefore turns off merchandise alone. All five characters must be
  // given.
  const auto flag = [&](int i) { return std::string_view(switches).substr(i, 1); };
  rows.push_back(ScreenRow({{1, "Enter the branch that is to be expelled from the system:"}}));
  rows.push_back(kBlankRow);
  // This is row 7, with its field at column 57; the bin follows on row 8 and the rate on row 9.
  // The cursor checks below rely on these numbers.
  rows.push_back(ScreenRow({{9, "This WAS a donor branch, and is now redundant: "}, {57, branch}}));
  rows.push_back(ScreenRow({{9, "But KEEP inventory flagged as Bin# (0=ignore): "}, {57, bin}}));
  rows.push_back(ScreenRow({{15, "Exchange rate, local/USD: (USD=1), Local="}, {57, rate}}));
  rows.push_back(kBlankRow);
  rows.push_back(ScreenRow({{1, "Select files which are to be examined for branch data:"}}));
  rows.push_back(ScreenRow({{10, "Merchandise: "}, {24, flag(0)}, {27, "(Chosen merchandise will be expensed out-of-stock)"}}));
  rows.push_back(ScreenRow({{10, "StandardStk: "}, {24, flag(1)}, {27, "(Only branch quantities will be 'expensed')"}}));
  rows.push_back(ScreenRow({{10, "  Customers: "}, {24, flag(2)}, {27, "(Only customer balances will be zeroed.)"}}));
  rows.push_back(ScreenRow({{10, "    Repairs: "}, {24, flag(3)}, {27, "(Active repairs will be 'Cancelled')"}}));
  rows.push_back(ScreenRow({{10, "     Appros: "}, {24, flag(4)}, {27, "(Active appros will be marked 'returned')"}}));
  rows.push_back(kBlankRow);
  rows.push_back(kBlankRow);
  // The texts are compared character for character, so the wording and spelling here can only
  // change together with those of the screen.
  rows.push_back(ScreenRow({{1, "IMPORTANT!!  This program requires exclusive use of several data"}}));
  rows.push_back(ScreenRow({{1, "files for sevaral minutes or more.  It must be run AFTER BUSINESS HOURS."}}));
  rows.push_back(ScreenRow({{10, "(You may interrupt the run at any time by pressing Escape)"}}));
  // Rows 22 to 24 stay blank and bring the form to 25 rows. Row 22 is where the confirmation
  // question appears later, and tests replace that element by its index.
  rows.push_back(kBlankRow);
  rows.push_back(kBlankRow);
  rows.push_back(kBlankRow);
  return rows;
}

// The one-field form: the branch is asked on row 5, column 57, and the rest of the screen is
// blank.
std::vector<std::string> NegativeForm(std::string_view branch) {
  std::vector<std::string> rows = Banner('Y');
  rows.push_back(ScreenRow({{1, "Enter the branch to un-expense the negateve stock from:"}, {57, branch}}));
  while (rows.size() < kRows) rows.push_back(kBlankRow);
  return rows;
}

// The size is asserted first because the loop indexes both vectors; on a mismatch the helper
// returns before it could read past the shorter one. An ASSERT leaves only this helper, and the
// calling test goes on.
void ExpectRows(const Screen& screen, const std::vector<std::string>& expected) {
  ASSERT_EQ(screen.rows.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(screen.rows[r], expected[r]) << "row " << r;
}

// The three tables the parameters screen looks for are there as empty files:
// nothing in these tests may open them.
class DataFilesTest : public HeadlessTest {
 protected:
  DataFilesTest() {
    for (const char* file : {"customer.dbf", "imerch.dbf", "istock.dbf"}) touch(file);
  }
};

class ParametersTest : public DataFilesTest {
 protected:
  // RUNPARAMETERS as the program; the exit status, with its result in ok_.
  int showParameters() {
    // The results are stored only once RUNPARAMETERS has returned. If the program ends before
    // that, ended_ and ok_ keep their starting values, which read as not confirmed.
    return runProgram([this] {
      ended_ = RUNPARAMETERS(params_);
      ok_ = ended_ == ParametersEnd::Confirmed;
    });
  }
  RunParameters params_;
  ParametersEnd ended_ = ParametersEnd::Escaped;
  bool ok_ = false;
};

// ------------------------------------------------------------ the forms on the first pass

TEST_F(ParametersTest, FullFormOnTheFirstPass) {
  // Enter accepts the N already in the mode field and Escape leaves the full form. One screen is
  // kept for each wait for a key, so screenAt(0) is the mode question and screenAt(1) the form.
  type({K_ENTER, K_ESC});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_FALSE(ok_);

  // The mode question is read alone, before anything below it is drawn.
  std::vector<std::string> question = Banner('N');
  while (question.size() < kRows) question.push_back(kBlankRow);
  ExpectRows(screenAt(0), question);
  EXPECT_EQ(screenAt(0).cursorRow, 4);
  EXPECT_EQ(screenAt(0).cursorCol, 58);

  // The whole form is on the screen before its read starts, cursor in the branch field.
  ExpectRows(screenAt(1), FullForm(" ", "  0", "  1.000", "YYYYY"));
  EXPECT_EQ(screenAt(1).cursorRow, 7);
  EXPECT_EQ(screenAt(1).cursorCol, 57);
  // Two keys were typed, so there were exactly two waits; a third would mean that Escape did not
  // leave.
  EXPECT_EQ(screens().size(), 2u);
}

TEST_F(ParametersTest, NegativeStockFormOnTheFirstPass) {
  // The mode field holds one character, so 'y' fills it and moves on without Enter. The banner
  // then shows it as a capital.
  type({'y', K_ESC});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_FALSE(ok_);
  ExpectRows(screenAt(1), NegativeForm(" "));
  EXPECT_EQ(screenAt(1).cursorRow, 5);
  EXPECT_EQ(screenAt(1).cursorCol, 57);
  // The mode answer is already in the parameters although Escape left the form afterwards, so
  // callers must go by the way the screen ended and not by the fields alone.
  EXPECT_TRUE(params_.lNegs);
}

TEST_F(ParametersTest, FullFormConfirmedHandsOverTheFirstPassAnswers) {
  // The waits are 0 for the mode, 1 for the branch, 2 for PgDn, which ends the form with its other
  // fields untouched, and 3 for the confirmation.
  type({K_ENTER, 'k', K_PGDN, 'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  std::vector<std::string> confirm = FullForm("K", "  0", "  1.000", "YYYYY");
  // The question is added to the form that is still on the screen, with N as its preset answer, so
  // a bare Enter does not confirm.
  confirm[22] = ScreenRow({{50, "All right to proceed? "}, {73, "N"}});
  ExpectRows(screenAt(3), confirm);
  EXPECT_EQ(screenAt(3).cursorRow, 22);
  EXPECT_EQ(screenAt(3).cursorCol, 73);

  // The lower case 'k' is handed over as a capital.
  EXPECT_EQ(params_.cBranch, "K");
  EXPECT_FALSE(params_.lNegs);
  EXPECT_EQ(params_.nBin2Keep, 0);
  EXPECT_EQ(params_.nXchnge, 1);
  EXPECT_TRUE(params_.lMerch && params_.lStock && params_.lCus && params_.lRep && params_.lAppro);
  EXPECT_TRUE(params_.lOk);
  EXPECT_EQ(keysLeft(), 0u);
}

TEST_F(ParametersTest, NegativeStockFormGoesStraightToTheConfirmation) {
  // The branch is this form's only field, so 'k' ends the read and no PgDn is needed: wait 2 is
  // already the confirmation.
  type({'Y', 'k', 'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  std::vector<std::string> confirm = NegativeForm("K");
  confirm[22] = ScreenRow({{50, "All right to proceed? "}, {73, "N"}});
  ExpectRows(screenAt(2), confirm);

  EXPECT_EQ(params_.cBranch, "K");
  EXPECT_TRUE(params_.lNegs);
  // The full form presets these five switches to Y; choosing negative-stock mode turns all of them
  // off.
  EXPECT_FALSE(params_.lMerch || params_.lStock || params_.lCus || params_.lRep || params_.lAppro);
}

TEST_F(ParametersTest, AnswersTypedIntoTheFullFormAreHandedOver) {
  // 'm' fills the branch and moves on, "7" and "12.5" each need Enter, and n, y, n, n fill the
  // first four switches. The last Enter keeps the preset Y for appros, which ends the form; the
  // final Y confirms.
  type({K_ENTER, 'm', '7', K_ENTER, '1', '2', '.', '5', K_ENTER, 'n', 'y', 'n', 'n', K_ENTER, 'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  EXPECT_EQ(params_.cBranch, "M");
  EXPECT_EQ(params_.nBin2Keep, 7);
  // 12.5 has an exact binary value, so comparing for equality is sound; a rate such as 0.1 would
  // need more care.
  EXPECT_EQ(params_.nXchnge, 12.5);
  EXPECT_FALSE(params_.lMerch);
  EXPECT_TRUE(params_.lStock);
  EXPECT_FALSE(params_.lCus);
  EXPECT_FALSE(params_.lRep);
  EXPECT_TRUE(params_.lAppro);
}

// ------------------------------------------------------------ the branch validation

struct Form {
  // Becomes the first part of a generated test name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  bool negative;
};

class BranchCodes : public ParametersTest, public ::testing::WithParamInterface<std::tuple<Form, char>> {};

// Every branch code passes in both forms, typed in either case; branch A passes
// through the caution, answered "Yes".
TEST_P(BranchCodes, EveryCodeOfTheRangePasses) {
  const auto [form, letter] = GetParam();
  // The code expected in params_, whichever case was typed. The cast to unsigned char is needed
  // because toupper is undefined for negative values other than EOF.
  const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (form.negative) {
    type({'Y', letter});
  } else {
    // More fields follow the branch here, so PgDn is needed to end the form.
    type({K_ENTER, letter, K_PGDN});
  }
  // Branch A has one more wait, the caution, before the confirmation. For 'a' in the full form the
  // keys are Enter, a, PgDn, Y, Y.
  if (code == 'A') type({'Y'});
  type({'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  EXPECT_EQ(params_.cBranch, std::string(1, code));
  // Checks both directions: the caution must appear for A and must not appear for any other code.
  EXPECT_EQ(anyAlert(screens(), "CAUTION: Donor branch code was"), code == 'A');
  // A key left over would mean that the screen asked for fewer answers than were typed.
  EXPECT_EQ(keysLeft(), 0u);
}

// Reads the codes from cLocRange itself, so a code added to that range is tested without a change
// here.
std::vector<char> AllCodesBothCases() {
  std::vector<char> letters;
  for (char c : cLocRange) {
    letters.push_back(c);
    letters.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return letters;
}

INSTANTIATE_TEST_SUITE_P(BothForms, BranchCodes,
                         ::testing::Combine(::testing::Values(Form{"full", false}, Form{"negative", true}),
                                            ::testing::ValuesIn(AllCodesBothCases())),
                         [](const auto& info) {
                           // Gives names such as full_upperK and negative_lowerk. Names must be
                           // unique within the suite, which holds as long as cLocRange contains
                           // letters without repeats.
                           const char letter = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  (std::isupper(static_cast<unsigned char>(letter)) ? "upper" : "lower") +
                                  std::string(1, letter);
                         });

// Refused codes keep the cursor in the branch field, with no message: the
// operator then types K, which is taken as the branch (had the bad code been
// taken, the K would have gone to the next field).
struct Refusal {
  const char* name;
  // Includes the key that tries to leave the field, where one is needed: a typed character fills
  // the field by itself, while an untouched field needs Enter or PgDn.
  std::vector<int> keys;  // typed into the branch field
  char shown;             // what the field shows afterwards
};

class RefusedCodes : public ParametersTest, public ::testing::WithParamInterface<std::tuple<Form, Refusal>> {};

TEST_P(RefusedCodes, CursorStaysInTheBranchField) {
  const auto& [form, refusal] = GetParam();
  type({form.negative ? int{'Y'} : int{K_ENTER}});
  for (int key : refusal.keys) type({key});
  type({'k'});
  if (!form.negative) type({K_PGDN});
  type({'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  EXPECT_EQ(params_.cBranch, "K");

  // The wait after the refusal: the form as it was, the refused character in
  // the field, the cursor still there, no message anywhere.
  const int row = form.negative ? 5 : 7;
  std::vector<std::string> expected =
      form.negative ? NegativeForm(std::string(1, refusal.shown))
                    : FullForm(std::string(1, refusal.shown), "  0", "  1.000", "YYYYY");
  // Wait 0 is the mode question and the next waits are for the refused keys, so this is the wait
  // for 'k'. With one refused key it is wait 2.
  const size_t wait = 1 + refusal.keys.size();
  ExpectRows(screenAt(wait), expected);
  EXPECT_EQ(screenAt(wait).cursorRow, row);
  EXPECT_EQ(screenAt(wait).cursorCol, 57);
}

// A refused letter is still shown as a capital, so 'l' leaves L in the field. The last two cases
// show that neither Enter nor PgDn gets past an empty branch.
INSTANTIATE_TEST_SUITE_P(
    BothForms, RefusedCodes,
    ::testing::Combine(::testing::Values(Form{"full", false}, Form{"negative", true}),
                       ::testing::Values(Refusal{"L", {'l'}, 'L'}, Refusal{"O", {'O'}, 'O'}, Refusal{"Q", {'q'}, 'Q'},
                                         Refusal{"digit", {'3'}, '3'}, Refusal{"blank_typed", {' '}, ' '},
                                         Refusal{"untouched_enter", {K_ENTER}, ' '},
                                         Refusal{"untouched_pgdn", {K_PGDN}, ' '})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

// ------------------------------------------------------------ the exchange rate

// A rate of 0, however typed, keeps the cursor in the rate field (the command
// line refuses --rate 0 too): the operator then types 2.5, which is taken.
class RefusedRates : public ParametersTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedRates, CursorStaysInTheRateField) {
  const std::string typed = GetParam();
  // The second Enter passes over the bin field, leaving the cursor in the rate field.
  type({K_ENTER, 'k', K_ENTER});
  for (char c : typed) type({c});
  // The first Enter tries to leave with the zero rate and is refused. The new digits then replace
  // it, Enter takes 2.5, and PgDn ends the form.
  type({K_ENTER, '2', '.', '5', K_ENTER, K_PGDN, 'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  EXPECT_EQ(params_.nXchnge, 2.5);

  // The wait after the Enter that left the refused rate: the field shows it, the cursor is still there.
  const Screen& refused = screenAt(3 + typed.size() + 1);
  // Waits 0 to 2 are for Enter, k and Enter, then there is one for each typed character and one
  // for the Enter that is refused. For "0" that makes waits 3 and 4, so the screen looked at is 5.
  EXPECT_EQ(refused.rows[9].substr(57, 7), "  0.000") << refused.rows[9];
  EXPECT_EQ(refused.cursorRow, 9);
  // Only the field is fixed, columns 57 to 63, not the exact column within it.
  EXPECT_GE(refused.cursorCol, 57);
  EXPECT_LT(refused.cursorCol, 57 + 7);
}

INSTANTIATE_TEST_SUITE_P(Zero, RefusedRates, ::testing::Values("0", "0.0", ".000", "000.000"),
                         [](const auto& info) {
                           // A point is not allowed in a test name, so "0.0" gives typed_0_0 and
                           // ".000" gives typed__000.
                           std::string name;
                           for (const char* c = info.param; *c; ++c) name += *c == '.' ? '_' : *c;
                           return "typed_" + name;
                         });

// ------------------------------------------------------------ the caution for branch A

TEST_F(ParametersTest, CautionShowsItsThreeLinesAndTwoOptions) {
  // The caution comes up at wait 3, after PgDn has ended the form, and not as soon as the A is
  // typed.
  type({K_ENTER, 'a', K_PGDN, 'Y', K_ESC});
  EXPECT_EQ(showParameters(), kExitNormal);
  expectAlert(screenAt(3), kCaution, {"No", "Yes"});
  EXPECT_TRUE(screenAt(3).contains("No"));
  EXPECT_TRUE(screenAt(3).contains("Yes"));
  // "Yes" leads on to the confirmation.
  EXPECT_TRUE(screenAt(4).contains("All right to proceed? "));
}

class CautionRefused : public ParametersTest, public ::testing::WithParamInterface<int> {};

// "No" or Escape: a new pass from a cleared screen, every answer kept.
TEST_P(CautionRefused, StartsANewPassKeepingTheAnswers) {
  // Sets the bin to 5, passes over the rate, and turns merchandise off, so that the next pass has
  // changed answers to show as well as the branch.
  type({K_ENTER, 'a', '5', K_ENTER, K_ENTER, 'n', K_PGDN, GetParam()});
  type({K_ENTER, K_ESC});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_FALSE(ok_);

  // Wait 0 the mode, 1-6 the form's keys, 7 the caution, 8 the mode question again.
  ASSERT_EQ(screens().size(), 10u);
  expectAlert(screenAt(7), kCaution, {"No", "Yes"});
  std::vector<std::string> question = Banner('N');
  while (question.size() < kRows) question.push_back(kBlankRow);
  ExpectRows(screenAt(8), question);
  ExpectRows(screenAt(9), FullForm("A", "  5", "  1.000", "NYYYY"));
}

// The braces make both values int, the parameter type, since 'N' alone would be a char.
INSTANTIATE_TEST_SUITE_P(NoOrEscape, CautionRefused, ::testing::Values(int{'N'}, int{K_ESC}),
                         [](const auto& info) { return info.param == 'N' ? std::string("No") : std::string("Escape"); });

TEST_F(ParametersTest, NegativeStockModeTurnsTheSwitchesOffForLaterPassesToo) {
  // A pass in negative-stock mode for A, caution refused; then the full form.
  type({'Y', 'a', 'N', 'N', K_ESC});
  EXPECT_EQ(showParameters(), kExitNormal);
  // Waits 0 to 3 are the mode, the branch, the caution and the mode again, where N is typed to
  // leave negative-stock mode. Going back to the full form does not bring the preset Y of the
  // switches back.
  ExpectRows(screenAt(4), FullForm("A", "  0", "  1.000", "NNNNN"));
  EXPECT_FALSE(params_.lNegs);
}

TEST_F(ParametersTest, SwitchesTurnedOffStayOffUnlessChanged) {
  // On the second pass PgDn accepts the kept branch A, which brings the caution up again; the last
  // two keys answer it and the confirmation.
  type({'Y', 'a', 'N', 'N', K_PGDN, 'Y', 'Y'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_TRUE(ok_);
  EXPECT_EQ(params_.cBranch, "A");
  EXPECT_FALSE(params_.lNegs);
  EXPECT_FALSE(params_.lMerch || params_.lStock || params_.lCus || params_.lRep || params_.lAppro);
}

// ------------------------------------------------------------ ways out

TEST_F(ParametersTest, NAtTheConfirmationLeaves) {
  type({K_ENTER, 'k', K_PGDN, 'N'});
  EXPECT_EQ(showParameters(), kExitNormal);
  EXPECT_FALSE(ok_);
  EXPECT_FALSE(params_.lOk);
  EXPECT_EQ(keysLeft(), 0u);
}

// ------------------------------------------------------------ the settings before the screen

TEST_F(ParametersTest, SettingsForTheWholeRun) {
  // Escape at the very first question is enough, because the settings are in place before anything
  // is read.
  type({K_ESC});
  showParameters();
  const Settings& s = settings();
  EXPECT_EQ(s.dateFormat, "dd/mm/yy");
  EXPECT_EQ(s.epoch, 1950);
  EXPECT_FALSE(s.century);
  EXPECT_EQ(s.cursor, 1);
  EXPECT_FALSE(s.exclusive);
  EXPECT_TRUE(s.deleted);
  EXPECT_FALSE(s.cancelKey);
  EXPECT_EQ(s.typeahead, 52);
  EXPECT_EQ(s.messageRow, 24);
  EXPECT_FALSE(s.messageCentre);
}

TEST_F(ParametersTest, DateFormatFollowsTheCenturySettingFoundAtStart) {
  // The format keeps a four-digit year while century itself ends up off, so the program has to
  // read this setting before it turns it off.
  settings().century = true;
  type({K_ESC});
  showParameters();
  EXPECT_EQ(settings().dateFormat, "dd/mm/yyyy");
  EXPECT_FALSE(settings().century);
}

// ------------------------------------------------------------ MAIN around the screen

class MainTest : public DataFilesTest {
 protected:
  // The data files are empty: opening any of them would be a runtime error.
  void expectNothingOpenedOrWritten() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
      EXPECT_EQ(entry.file_size(), 0u) << entry.path();
    }
    // The three are the tables made by the fixture. Any further name would be a file the program
    // wrote, so a test that removes a table cannot use this check.
    EXPECT_EQ(names.size(), 3u);
  }
};

struct WayOut {
  const char* name;
  std::vector<int> keys;
};

class LeavingTheScreen : public MainTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(LeavingTheScreen, EndsTheProgramWithNothingOpenedAndNoReport) {
  for (int key : GetParam().keys) type({key});
  EXPECT_EQ(runProgram(MAIN), kExitNormal);
  EXPECT_EQ(keysLeft(), 0u);
  expectNothingOpenedOrWritten();
  // The report is looked for both among the alerts and on the screen left at the end.
  EXPECT_FALSE(anyAlert(screens(), "DELETION REPORT"));
  EXPECT_FALSE(finalScreen().contains("DELETION REPORT"));
}

// Enter at the confirmation takes the preset N. In the last case neither 't' nor 'T' counts as
// Yes: the question keeps waiting, and it takes the Escape to leave.
INSTANTIATE_TEST_SUITE_P(
    EveryRead, LeavingTheScreen,
    ::testing::Values(WayOut{"EscapeAtTheModeQuestion", {K_ESC}}, WayOut{"EscapeInTheFullForm", {K_ENTER, K_ESC}},
                      WayOut{"EscapeLaterInTheFullForm", {K_ENTER, 'k', K_ENTER, K_ESC}},
                      WayOut{"EscapeInTheNegativeForm", {'Y', K_ESC}},
                      WayOut{"EscapeAtTheConfirmation", {K_ENTER, 'k', K_PGDN, K_ESC}},
                      WayOut{"EscapeAtTheNegativeConfirmation", {'Y', 'k', K_ESC}},
                      WayOut{"NAtTheConfirmation", {K_ENTER, 'k', K_PGDN, 'N'}},
                      WayOut{"EnterAtTheConfirmation", {K_ENTER, 'k', K_PGDN, K_ENTER}},
                      WayOut{"TAtTheConfirmationIsNoYes", {K_ENTER, 'k', K_PGDN, 't', 'T', K_ESC}}),
    [](const auto& info) { return std::string(info.param.name); });

class MissingDataFile : public MainTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingDataFile, StopsWithTheAlertAndOperationAborted) {
  std::filesystem::remove(GetParam());
  // The only key typed, and it closes the alert.
  type({K_ENTER});
  EXPECT_EQ(runProgram(MAIN), kExitStopped);
  EXPECT_EQ(keysLeft(), 0u);

  ASSERT_EQ(screens().size(), 1u);
  expectAlert(screenAt(0), "This program must be executed while logged into the default Talvik data directory.");
  const Screen last = finalScreen();
  // The banner is drawn before the files are looked for, so it stays above the closing message.
  EXPECT_EQ(last.rows[1], kRuleRow);
  EXPECT_EQ(last.rows[2], kTitleRow);
  EXPECT_EQ(last.rows[3], kRuleRow);
  EXPECT_EQ(last.rows[4], kBlankRow) << "the mode question is never asked";
  EXPECT_EQ(last.rows[5], ScreenRow({{20, "Operation aborted!"}}));
}

INSTANTIATE_TEST_SUITE_P(EachOfTheThree, MissingDataFile,
                         ::testing::Values("customer.dbf", "imerch.dbf", "istock.dbf"), [](const auto& info) {
                           // Cuts the name at the point, which a test name may not hold:
                           // "customer.dbf" gives customer.
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(MainTest, DataFilesAreFoundWhateverTheirCase) {
  for (const char* name : {"customer.dbf", "imerch.dbf", "istock.dbf"}) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The relative names need the data directory to be the working directory. Where case matters,
    // customer.dbf is gone after this and only CUSTOMER.DBF can be found.
    std::filesystem::rename(name, upper);
  }
  type({K_ESC});
  EXPECT_EQ(runProgram(MAIN), kExitNormal);
  EXPECT_TRUE(screenAt(0).contains(kModePrompt));
}

TEST_F(MainTest, TheDataDirectoryIsCheckedOnEveryPass) {
  // Branch A, caution refused; while the caution is up, imerch.dbf goes away.
  backend().onWait(3, [] { std::filesystem::remove("imerch.dbf"); });
  // N refuses the caution at wait 3 and starts a new pass. That pass finds the file gone, so wait
  // 4 is the alert and not the mode question, and the last Enter closes it.
  type({K_ENTER, 'a', K_PGDN, 'N', K_ENTER});
  EXPECT_EQ(runProgram(MAIN), kExitStopped);
  EXPECT_EQ(keysLeft(), 0u);
  expectAlert(screenAt(3), kCaution, {"No", "Yes"});
  expectAlert(screenAt(4), "This program must be executed while logged into the default Talvik data directory.");
  EXPECT_EQ(finalScreen().rows[5], ScreenRow({{20, "Operation aborted!"}}));
}

}  // namespace
}  // namespace vorn::test

// Key expressions: what is understood, the key text it gives for a sample
// record, and what is refused.
#include <gtest/gtest.h>

#include "runtime/base/error.h"
#include "runtime/table/format/key_expr.h"

namespace vorn {
namespace {

// NAME C 10, CUS N 5, AMT N 8.2, DAT D, PAID L, NOTES M
const std::vector<FieldDesc> kFields = {
    {"NAME", 'C', 10, 0, 1}, {"CUS", 'N', 5, 0, 11}, {"AMT", 'N', 8, 2, 16},
    {"DAT", 'D', 8, 0, 24},  {"PAID", 'L', 1, 0, 32}, {"NOTES", 'M', 10, 0, 33},
};
// The pieces sit at the offsets kFields declares: byte 0 is the deletion flag, NAME starts at 1,
// CUS at 11, AMT at 16, DAT at 24, PAID at 32 and NOTES at 33. A piece of another width shifts the
// ones after it, so the two must change together.
const std::string kRecord = std::string(" ") + "smith     " + "   42" + " 1234.56" + "20240307" + "T" + "         7";

const uint8_t* record() { return reinterpret_cast<const uint8_t*>(kRecord.data()); }

struct Accepted {
  const char* expr;
  const char* key;
  size_t length;  // the longest text it can give
};

// The length follows from the declared widths, not from this record: TRIM(NAME)+'|' gives six
// characters here but may reach 10 + 1 = 11. A negative SUBSTR start counts from the end of the
// text, so -4 in the ten characters of NAME begins at the seventh, a blank; a start of 0 acts as
// 1.
const Accepted kAccepted[] = {
    {"NAME", "smith     ", 10},
    {"name", "smith     ", 10},
    {"t->Name", "smith     ", 10},
    {"FIELD->NAME", "smith     ", 10},
    {"UPPER(NAME)", "SMITH     ", 10},
    {"STR(CUS)", "   42", 5},
    {"str( cus )", "   42", 5},
    {"STR(AMT)", " 1234.56", 8},
    {"STR(CUS,8)", "      42", 8},
    {"STR(AMT,10,1)", "    1234.6", 10},
    {"STR(CUS,1)", "42", 1},  // too wide for the width: in full, then cut to the key size
    {"STR(7)", "         7", 10},
    {"DTOS(DAT)", "20240307", 8},
    {"STR(CUS)+DTOS(DAT)", "   4220240307", 13},
    {"TRIM(NAME)+'|'", "smith|", 11},
    {"RTRIM(NAME)+\"|\"", "smith|", 11},
    {"LTRIM(STR(CUS))", "42", 5},
    {"ALLTRIM('  a  ')+'|'", "a|", 6},
    {"SUBSTR(NAME,2,3)", "mit", 3},
    {"SUBSTR(NAME,4)", "th     ", 7},
    {"SUBSTR(NAME,0,2)", "sm", 2},
    {"SUBSTR(NAME,-4,2)", "  ", 2},
    {"SUBSTR(TRIM(NAME),-3)", "ith", 3},
    {"SUBSTR(NAME,11)", "", 0},
    {"LEFT(NAME,2)", "sm", 2},
    {"RIGHT(TRIM(NAME),2)", "th", 2},
    {"RIGHT(NAME,20)", "smith     ", 10},
    {"(NAME) + ('x')", "smith     x", 11},
    {"UPPER(LEFT(NAME,1))+STR(CUS,6)+DTOS(DAT)", "S    4220240307", 15},
};

TEST(KeyExpr, AcceptedExpressionsGiveTheirKeys) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.expr);
    // "T" is the table's alias: "t->Name" passes whatever its case, while "other->NAME" is among
    // the refused.
    KeyExpr e = KeyExpr::compile(c.expr, kFields, "T");
    std::string out;
    e.append(record(), out);
    EXPECT_EQ(out, c.key);
    EXPECT_EQ(e.length(), c.length);
    EXPECT_EQ(e.text(), c.expr);
  }
}

// The text is "smith" and "   42", ten characters: size 12 adds two blanks at the end, size 7
// keeps the first seven. The longest text is 10 + 5 = 15, as TRIM takes nothing from a full NAME.
TEST(KeyExpr, KeyIsPaddedOrCutToTheKeySize) {
  KeyExpr e = KeyExpr::compile("TRIM(NAME)+STR(CUS)", kFields, {});
  EXPECT_EQ(e.key(record(), 12), "smith   42  ");
  EXPECT_EQ(e.key(record(), 7), "smith  ");
  EXPECT_EQ(e.length(), 15u);
  EXPECT_EQ(e.blankLength(), 5u);  // a blank record: TRIM gives nothing, STR(CUS) "    0"
}

TEST(KeyExpr, RefusedExpressionsAreBadKeyWithTheirText) {
  // A key must be text: a bare number, date, logical or memo field is refused, and an alias before
  // it changes nothing. Numbers need STR and dates DTOS, with constant widths.
  const char* refused[] = {
      "",                  "CUS",                "DAT",                "PAID",              "NOTES",
      "NOSUCH",            "other->NAME",        "T->NOSUCH",          "STR(NAME)",         "DTOS(CUS)",
      "DTOS(NAME)",        "UPPER(CUS)",         "NAME+CUS",           "CUS+CUS",           "NAME-NAME",
      "VAL(NAME)",         "IIF(PAID,NAME,NAME)", "SUBSTR(NAME)",      "SUBSTR(NAME,CUS)",  "SUBSTR(NAME,1.5)",
      "STR(CUS,0)",        "STR(CUS,5,5)",       "STR(CUS,5,-1)",      "STR(CUS",           "NAME)",
      "'abc",              "NAME,NAME",          "NAME NAME",          "LEFT(NAME)",        "UPPER()",
      "NAME==NAME",        "&NAME",              "NAME[1]",            "T->",               "STR(CUS,W)",         "T->CUS",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    try {
      KeyExpr::compile(text, kFields, "T");
      // Reached only when compile did not throw; the failure is recorded and the loop goes on to
      // the next text.
      ADD_FAILURE() << "accepted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::BadKey);
      EXPECT_NE(e.description.find("\"" + std::string(text) + "\""), std::string::npos) << e.description;
    }
  }
}

TEST(KeyExpr, NumbersOfTheFieldAreReadAsStored) {
  std::string rec = kRecord;
  rec.replace(11, 5, "   -7");
  KeyExpr e = KeyExpr::compile("STR(CUS)", kFields, {});
  std::string out;
  e.append(reinterpret_cast<const uint8_t*>(rec.data()), out);
  EXPECT_EQ(out, "   -7");
  // A blank number field counts as zero, so STR gives "    0" and not five blanks.
  rec.replace(11, 5, "     ");
  // append adds to what the string holds, so the first key has to go before the second is taken.
  out.clear();
  e.append(reinterpret_cast<const uint8_t*>(rec.data()), out);
  EXPECT_EQ(out, "    0");
}

}  // namespace
}  // namespace vorn

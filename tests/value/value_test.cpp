/*
 * Pins how numbers, dates, blanks and errors turn into text, and how typed values compare. Numbers
 * are rounded as decimal money amounts, not by their binary value, and a number that comes from a
 * table field keeps that field's width and decimals. The later tests cover dates, the type checks
 * of values, trimming and the error message. Each test works on fixed inputs and leaves nothing
 * behind for another.
 */
#include <gtest/gtest.h>

#include "runtime/base/error.h"
#include "runtime/base/number_format.h"
#include "runtime/base/text.h"
#include "runtime/base/value.h"

namespace vorn {
namespace {

// An input, the decimals asked for and the exact text expected; both rounding tests use it.
struct RoundCase {
  double n;
  int decimals;
  const char* text;
};

TEST(RoundedText, HalfAwayFromZeroOnTheDecimalFormAt15Digits) {
  const RoundCase cases[] = {
      {2.675, 2, "2.68"},       {-0.125, 2, "-0.13"},   {1090.125, 2, "1090.13"}, {1.005, 2, "1.01"},
      {0.5, 0, "1"},            {-0.5, 0, "-1"},        {1.4999, 0, "1"},         {9.995, 2, "10.00"},
      {999.5, 0, "1000"},       {-0.004, 2, "0.00"},    {-0.0, 0, "0"},           {0, 2, "0.00"},
      {12, 3, "12.000"},        {0.1 + 0.2, 2, "0.30"}, {1e15, 0, "1000000000000000"},
      {123456.789, 1, "123456.8"}, {-2.5, 0, "-3"},     {0.045, 2, "0.05"},       {5, -1, "5"},
  };
  // 2.675 is stored as slightly less than that, but at 15 digits it reads 2.67500000000000, a
  // half, and goes up to 2.68. A result of zero loses its minus sign, as -0.004 shows, and -1
  // decimals acts like 0.
  for (const auto& c : cases) {
    EXPECT_EQ(roundedText(c.n, c.decimals), c.text) << c.n << " to " << c.decimals;
  }
  // The same rule with a number as the result, which is compared with a small tolerance because
  // 2.68 has no exact binary form.
  EXPECT_DOUBLE_EQ(roundTo(2.675, 2), 2.68);
  EXPECT_DOUBLE_EQ(roundTo(-0.125, 2), -0.13);
}

TEST(RoundedText, ComputedAmountsRoundAsTheirMoneyValue) {
  // Products whose binary value falls just below the half: as money they are
  // on the half and go up.
  const RoundCase cases[] = {
      {1.15 * 1.5, 2, "1.73"},         {-1.15 * 1.5, 2, "-1.73"},     {2.05 * 1.5, 2, "3.08"},
      {4.35 * 1.5, 2, "6.53"},         {10.15 * 1.5, 2, "15.23"},     {1.005 * 1.0, 2, "1.01"},
      {0.285, 2, "0.29"},               {1.15 * 1.5, 3, "1.725"},      {1.15 * 1.5, 1, "1.7"},
      {0.1 * 3, 1, "0.3"},             {1234567.345, 2, "1234567.35"}, {0.000125, 4, "0.0001"},
      {0.00012500000000000001, 7, "0.0001250"}, {99999999.995, 2, "100000000.00"},
      {1.23456789012345e-7, 15, "0.000000123456789"}, {3.0000000000000004, 2, "3.00"},
  };
  // 1.15 * 1.5 is here at three settings: 1.7 at one decimal, 1.73 at two and 1.725 at three.
  for (const auto& c : cases) {
    EXPECT_EQ(roundedText(c.n, c.decimals), c.text) << c.n << " to " << c.decimals;
  }
}

TEST(NumberText, AStoredValueKeepsItsDigitsAComputedOneRounds) {
  // This number has 16 digits. Stored with 4 decimals it keeps them all; the same number without a
  // field is rounded to 15 digits, 123456789012.346, and filled up with a zero.
  EXPECT_EQ(numberText(Value::fieldNumber(123456789012.3456, 20, 4), 4), "123456789012.3456");
  EXPECT_EQ(numberText(Value(123456789012.3456), 4), "123456789012.3460");
  EXPECT_EQ(numberText(Value::fieldNumber(1.15, 8, 2), 2), "1.15");
  EXPECT_EQ(numberText(Value::fieldNumber(2.675, 8, 3), 2), "2.68");  // fewer decimals: rounded
  EXPECT_EQ(numberText(Value(1.15 * 1.5), 2), "1.73");
  // More decimals than the field has are filled with zeros.
  EXPECT_EQ(numberText(Value::fieldNumber(-17, 6, 0), 2), "-17.00");
}

TEST(Str, WidthAndDecimalsNeverAsterisks) {
  EXPECT_EQ(STR(5, 10), "         5");
  EXPECT_EQ(STR(0, 14, 2), "          0.00");
  EXPECT_EQ(STR(-12.5, 12, 2), "      -12.50");
  EXPECT_EQ(STR(1234567, 5), "1234567");        // too wide: in full
  EXPECT_EQ(STR(-1234.567, 6, 2), "-1234.57");  // too wide: in full
  EXPECT_EQ(STR(17, 5), "   17");
  EXPECT_EQ(STR(1.15 * 1.5, 14, 2), "          1.73");
}

TEST(Str, FieldNumberKeepsItsFieldWidth) {
  // The last two arguments are the field's width and decimals, so 17 from a field 6 wide comes out
  // with four blanks before it.
  EXPECT_EQ(STR(Value::fieldNumber(17, 6, 0)), "    17");
  EXPECT_EQ(STR(Value::fieldNumber(3.5, 8, 2)), "    3.50");
  EXPECT_EQ(STR(Value::fieldNumber(123456789012.3456, 20, 4)), "   123456789012.3456");
  EXPECT_EQ(STR(Value(17)), "        17");
  // Without a field the whole part takes ten columns and the decimals are added after it, so 2.5
  // gives twelve characters.
  EXPECT_EQ(STR(Value(2.5)), "         2.5");
  EXPECT_EQ(STR(Value(0.1 + 0.2)), "         0.3");
}

TEST(DateTest, JulianDaysAndDtos) {
  Date d = Date::fromYmd(2000, 1, 1);
  EXPECT_EQ(d.julian(), 2451545);
  EXPECT_EQ(d.dtos(), "20000101");
  // January has 31 days and this February 29, together 60, so 60 days after 1 January is 1 March.
  EXPECT_EQ(Date::fromJulian(d.julian() + 60).dtos(), "20000301");  // 2000 is a leap year
  // A day or month that does not exist gives the empty date and no error.
  EXPECT_EQ(Date::fromYmd(1900, 2, 29), Date{});                   // 1900 is not
  EXPECT_TRUE(Date::fromYmd(2023, 13, 1).empty());
  EXPECT_EQ(Date{}.dtos(), "        ");
  EXPECT_EQ(Date::fromDtos("19991231")->day(), 31);
  EXPECT_EQ(Date::fromDtos("19991231")->month(), 12);
  EXPECT_EQ(Date::fromDtos("19991231")->year(), 1999);
  // Eight blanks are the text of the empty date, so they read back as a date that is empty. That
  // is different from the results below, which hold no date at all.
  EXPECT_EQ(Date::fromDtos("        "), Date{});
  EXPECT_FALSE(Date::fromDtos("19990231").has_value());
  EXPECT_FALSE(Date::fromDtos("1999123").has_value());
  // This text has eight characters like a proper one, so it is refused for its dashes and not for
  // its length.
  EXPECT_FALSE(Date::fromDtos("1999-2-1").has_value());
  EXPECT_LT(Date::fromYmd(1999, 12, 31), Date::fromYmd(2000, 1, 1));
}

TEST(ValueTest, TypesAndAccessors) {
  EXPECT_STREQ(Value().typeLetter(), "U");
  EXPECT_STREQ(Value("x").typeLetter(), "C");
  EXPECT_STREQ(Value(1).typeLetter(), "N");
  EXPECT_STREQ(Value(true).typeLetter(), "L");
  // An empty date still has type D; only a value that was given nothing is U.
  EXPECT_STREQ(Value(Date{}).typeLetter(), "D");
  // Caught by hand because the test looks into the error: its value is the text with quotes around
  // it.
  try {
    (void)Value("abc").n();
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.kind, ErrorKind::WrongType);
    EXPECT_EQ(e.value, "\"abc\"");
  }
  // Equality ignores the field's width and decimals, but it does not convert between types: "3" is
  // not 3.
  EXPECT_EQ(Value::fieldNumber(3, 5, 0), Value(3));
  EXPECT_FALSE(Value("3") == Value(3));
  EXPECT_EQ(Value(), Value());
}

TEST(Text, TrimUpperChr) {
  EXPECT_EQ(TRIM("  ab  "), "  ab");
  EXPECT_EQ(LTRIM("  ab  "), "ab  ");
  EXPECT_EQ(ALLTRIM("  ab  "), "ab");
  EXPECT_EQ(ALLTRIM("    "), "");
  // Only the ASCII letters change; the bytes of é stay as they are.
  EXPECT_EQ(UPPER("aZ1é"), "AZ1é");
  EXPECT_EQ(CHR(7), "\a");
}

// The one trim rule: only the characters asked for, only at the ends asked for,
// and always a view inside the text (the key expressions cut their output by it).
struct TrimCase {
  // Also becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::string_view text;
  TrimEnd end;
  std::string_view blanks;
  std::string_view kept;
};

class Trimmed : public testing::TestWithParam<TrimCase> {};

TEST_P(Trimmed, TakesOnlyItsBlanksOffTheEndsAsked) {
  const TrimCase& c = GetParam();
  const std::string_view kept = trimmed(c.text, c.end, c.blanks);
  EXPECT_EQ(kept, c.kept);
  // Compares addresses, not characters. Even when nothing is kept, the empty view must point into
  // the text or at its end, so a view with a null pointer would fail.
  EXPECT_GE(kept.data(), c.text.data());
  EXPECT_LE(kept.data() + kept.size(), c.text.data() + c.text.size());
}

// The function at the end names each case after its name field, so a failure shows TrimEnd and
// blanks at work by name and not by number.
INSTANTIATE_TEST_SUITE_P(
    Ends, Trimmed,
    testing::Values(TrimCase{"RightBlanksKeepTabs", " \tab\t ", TrimEnd::Right, kBlanks, " \tab\t"},
                    TrimCase{"LeftBlanksKeepTabs", " \tab\t ", TrimEnd::Left, kBlanks, "\tab\t "},
                    TrimCase{"BothBlanksKeepTabs", " \tab\t ", TrimEnd::Both, kBlanks, "\tab\t"},
                    TrimCase{"BothBlanksAndTabs", " \tab\t ", TrimEnd::Both, kBlanksAndTabs, "ab"},
                    TrimCase{"InsideKept", " \ta b\t ", TrimEnd::Right, kBlanksAndTabs, " \ta b"},
                    TrimCase{"NothingToTake", "a", TrimEnd::Both, kBlanks, "a"},
                    TrimCase{"Empty", "", TrimEnd::Both, kBlanks, ""},
                    TrimCase{"AllBlanksRight", "   ", TrimEnd::Right, kBlanks, ""},
                    TrimCase{"AllBlanksLeft", "   ", TrimEnd::Left, kBlanks, ""},
                    TrimCase{"AllTabs", "\t\t", TrimEnd::Both, kBlanksAndTabs, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorTest, MessageNamesEverythingKnown) {
  RuntimeError e(ErrorKind::NoFit, "too wide");
  // These details are filled in after the error is made, so they have to be set before message()
  // is called.
  e.operation = "FIELDPUT";
  e.file = "ijournal.dbf";
  e.field = "value";
  e.value = "123456";
  std::string m = e.message();
  // Looks for each part separately, so the order and the words between them are free to change.
  for (const char* part : {"NoFit", "too wide", "FIELDPUT", "ijournal.dbf", "value", "123456"})
    EXPECT_NE(m.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace vorn

/*
 * Pins down how values become the fixed-width bytes of a record field and how those bytes are read
 * back, for number, logical, date and character fields. Most tests go through two helpers that
 * build a one-field record in memory, run encodeField or decodeField on it and return the field's
 * bytes or the value. Input that can't be stored or read is expected to end as a RuntimeError. The
 * tests share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "runtime/base/error.h"
#include "runtime/base/number_format.h"
#include "runtime/table/format/field.h"

namespace vorn {
namespace {

// Offset 1 leaves one byte before the field, so the helpers below size their records as 1 +
// length.
FieldDesc field(const char* name, char type, uint32_t length, uint8_t decimals = 0) {
  FieldDesc f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  f.offset = 1;
  return f;
}

// The '#' fill makes a byte that encodeField leaves unwritten show up in the returned text, where
// a blank could pass for padding.
std::string encoded(const FieldDesc& f, const Value& v) {
  std::vector<uint8_t> rec(1 + f.length, '#');
  encodeField(f, v, rec.data());
  return std::string(rec.begin() + 1, rec.end());
}

// Text shorter than the field is followed by blanks. It must not be longer than f.length, since
// the copy would run past the record.
Value decoded(const FieldDesc& f, std::string_view bytes) {
  std::vector<uint8_t> rec(1 + f.length, ' ');
  std::memcpy(rec.data() + 1, bytes.data(), bytes.size());
  return decodeField(f, rec.data());
}

struct NumberCase {
  uint32_t length;
  uint8_t decimals;
  double value;
  const char* bytes;  // nullptr: does not fit
};

// Invariant 5 (docs/invariants.md).
TEST(NumberField, EncodesRoundedRightAlignedOrRefuses) {
  // A half moves away from zero, judged by the number as written: the double for 2.675 lies
  // slightly below it, yet 2.68 is stored. The width applies to the rounded text, minus sign
  // included: 999.995 becomes 1000.00, seven characters for a width of 6, while 999.994 fits. A
  // value that rounds to zero loses its sign, so -0.04 gives 0.0.
  const NumberCase cases[] = {
      {10, 2, 2.675, "      2.68"},     {10, 2, -0.125, "     -0.13"},  {10, 2, 1090.125, "   1090.13"},
      {6, 0, 17, "    17"},            {6, 0, -17, "   -17"},         {6, 0, 0, "     0"},
      {6, 2, 0, "  0.00"},             {5, 0, 10000, "10000"},        {5, 0, 100000, nullptr},
      {5, 0, -10000, nullptr},         {6, 2, 999.995, nullptr},      {6, 2, 999.994, "999.99"},
      {4, 1, -0.04, " 0.0"},           {3, 0, 999.5, nullptr},        {8, 3, 1.0005, "   1.001"},
  };
  for (const auto& c : cases) {
    FieldDesc f = field("amount", 'N', c.length, c.decimals);
    if (c.bytes) {
      EXPECT_EQ(encoded(f, c.value), c.bytes) << c.value;
    } else {
      try {
        encoded(f, c.value);
        ADD_FAILURE() << c.value << " was stored";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.kind, ErrorKind::NoFit) << c.value;
        EXPECT_EQ(e.field, "amount");
        EXPECT_FALSE(e.value.empty());
      }
    }
  }
}

TEST(NumberField, DecodesTextKeepingWidthAndDecimals) {
  FieldDesc f = field("balance", 'N', 10, 2);
  struct Case {
    const char* bytes;
    double value;
  } cases[] = {{"      2.68", 2.68}, {"     -0.13", -0.13}, {"          ", 0}, {"   12", 12}, {"0000012.50", 12.5},
               {"  +3.00   ", 3}};
  for (const auto& c : cases) {
    Value v = decoded(f, c.bytes);
    EXPECT_DOUBLE_EQ(v.n(), c.value) << c.bytes;
    // Width and decimals come from the field, not from the text: "   12" also yields 10 and 2.
    EXPECT_EQ(v.width(), 10);
    EXPECT_EQ(v.decimals(), 2);
  }
  EXPECT_EQ(STR(decoded(field("cus", 'N', 6), "    42")), "    42");
  // Exponents, inf and nan are refused here although std::from_chars accepts them by default, so a
  // reader built on it has to rule them out itself.
  for (const char* bad : {"  ******  ", "   1.2.3  ", "  12abc   ", "    -     ", "     1e5  ", "    1.5E3 ", "       inf",
                          "       nan", "  infinity", "   0x10   "}) {
    try {
      decoded(f, bad);
      ADD_FAILURE() << bad << " was read";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::Corrupt) << bad;
      EXPECT_EQ(e.field, "balance");
    }
  }
}

TEST(LogicalField, BytesBothWays) {
  FieldDesc f = field("paid", 'L', 1);
  for (char t : std::string("TtYy")) EXPECT_TRUE(decoded(f, std::string(1, t)).l()) << t;
  // A blank or a question mark, as well as F and N, reads as false rather than as an error.
  for (char x : std::string("FfNn ?")) EXPECT_FALSE(decoded(f, std::string(1, x)).l()) << x;
  EXPECT_EQ(encoded(f, true), "T");
  EXPECT_EQ(encoded(f, false), "F");
}

TEST(DateField, BytesBothWays) {
  FieldDesc f = field("since", 'D', 8);
  EXPECT_EQ(decoded(f, "20240229").d(), Date::fromYmd(2024, 2, 29));
  EXPECT_TRUE(decoded(f, "        ").d().empty());
  // Zeros and blanks both read as the empty date, but an empty date is written as blanks.
  EXPECT_TRUE(decoded(f, "00000000").d().empty());
  EXPECT_EQ(encoded(f, Date::fromYmd(1999, 12, 31)), "19991231");
  EXPECT_EQ(encoded(f, Date{}), "        ");
  // 2023 has no 29 February, so eight digits alone don't make a date.
  EXPECT_THROW(decoded(f, "20230229"), RuntimeError);
}

TEST(CharacterField, CutAndPadded) {
  FieldDesc f = field("code", 'C', 5);
  EXPECT_EQ(encoded(f, "AB"), "AB   ");
  EXPECT_EQ(encoded(f, "ABCDEFG"), "ABCDE");
  EXPECT_EQ(encoded(f, ""), "     ");
  EXPECT_EQ(decoded(f, "AB   ").c(), "AB   ");
  // A length of 300 doesn't fit in one byte, so this fails if the length is narrowed on the way.
  FieldDesc wide = field("comment", 'C', 300);
  std::string text(290, 'x');
  EXPECT_EQ(encoded(wide, text), text + std::string(10, ' '));
}

// Invariant 5 (docs/invariants.md).
TEST(FieldTypes, WrongTypeIsRefusedBeforeAnyByte) {
  // Text that looks right for the field, such as "12" for a number or "20240101" for a date, is
  // not converted, and an empty Value() is refused too.
  struct Case {
    FieldDesc f;
    Value v;
  } cases[] = {{field("cus", 'N', 6), Value("12")},      {field("code", 'C', 5), Value(12)},
               {field("paid", 'L', 1), Value("T")},      {field("since", 'D', 8), Value("20240101")},
               {field("memo", 'M', 10), Value("text")}, {field("cus", 'N', 6), Value()}};
  for (const auto& c : cases) {
    std::vector<uint8_t> rec(1 + c.f.length, '#');
    try {
      checkFits(c.f, c.v);
      ADD_FAILURE() << c.f.name;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.kind, ErrorKind::WrongType);
      EXPECT_EQ(e.field, c.f.name);
    }
    EXPECT_EQ(rec, std::vector<uint8_t>(1 + c.f.length, '#'));
  }
}

TEST(FieldLookup, IgnoresCase) {
  std::vector<FieldDesc> fields = {field("CUS", 'N', 6), field("branch", 'C', 1)};
  EXPECT_EQ(findField(fields, "cus"), 0);
  EXPECT_EQ(findField(fields, "BRANCH"), 1);
  // A prefix of a field name is no match.
  EXPECT_EQ(findField(fields, "bran"), -1);
}

// Number text is read by a short path for plain decimals and by from_chars for the
// rest; both must give the same double, bit for bit, sign of zero included.
TEST(NumberField, DecodesAsFromCharsWould) {
  // The text needs a character other than a blank, or b would be npos. It can't start with '+',
  // which from_chars rejects.
  auto viaFromChars = [](std::string_view text) {
    size_t b = text.find_first_not_of(' ');
    double n = 0;
    std::from_chars(text.data() + b, text.data() + text.size(), n);
    return n;
  };
  // Comparing with == would let 0.0 pass for -0.0, so the bytes are compared.
  auto same = [&](const FieldDesc& f, const std::string& text) {
    double got = decoded(f, text).n();
    double want = viaFromChars(text);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << '"' << text << "\" " << got << " " << want;
  };
  FieldDesc wide = field("value", 'N', 20, 4);
  for (const char* text : {"                   0", "               -0.00", "                  .5", "                  7.",
                           "     123456789012345", "    1234567890123456", "   -99999999999.9999", "       0.30000000001",
                           "             1090.13", "               -0.13"})
    same(wide, text);
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // At most 15 digits, so the integer is below 2^53 and a double holds it exactly.
    int64_t digits = static_cast<int64_t>(rng() % 1000000000000000ull);
    int decimals = static_cast<int>(rng() % 16);
    std::string text = std::to_string(digits);
    if (decimals > 0) {
      // Zeros are added until one digit stands before the point: 42 with 5 decimals becomes
      // 000042, then 0.00042.
      if (text.size() <= static_cast<size_t>(decimals)) text.insert(0, static_cast<size_t>(decimals) - text.size() + 1, '0');
      text.insert(text.size() - static_cast<size_t>(decimals), ".");
    }
    if (rng() % 2) text.insert(0, "-");
    // The longest text is 18 characters (sign, 16 digits, point), so the subtraction can't wrap
    // around.
    same(wide, std::string(20 - text.size(), ' ') + text);
  }
}

TEST(NumberField, WholeNumbersEncodeAsBefore) {
  const NumberCase cases[] = {
      {6, 0, 0, "     0"},       {6, 2, -0.0, "  0.00"},   {6, 2, -7, " -7.00"},
      {5, 0, 10000, "10000"},    {5, 0, -10000, nullptr},  {10, 2, 123456, " 123456.00"},
      {20, 1, 1e15, "  1000000000000000.0"},  // past the short path
  };
  for (const auto& c : cases) {
    FieldDesc f = field("n", 'N', c.length, c.decimals);
    if (c.bytes) {
      EXPECT_EQ(encoded(f, Value(c.value)), c.bytes) << c.value;
    } else {
      EXPECT_THROW(encoded(f, Value(c.value)), RuntimeError) << c.value;
    }
  }
}

}  // namespace
}  // namespace vorn

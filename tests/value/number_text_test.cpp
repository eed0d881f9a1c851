/*
 * Compares a fast way of writing numbers as text with roundedText, which is the reference. The
 * fast one may decline a number, but where it gives a text it must be the same one. Fixed cases
 * cover both outcomes, and a long run of random amounts checks the agreement.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "runtime/base/number_format.h"
#include "runtime/base/value.h"

namespace vorn {
namespace {

// The quick text, or "" when it leaves the number to roundedText.
std::string quick(double n, int decimals) {
  char out[40];
  // The length returned says how much of the buffer is text. Length 0 means declined and cannot be
  // mistaken for a number, since even zero gives "0.00".
  const size_t len = quickNumberText(n, decimals, out);
  return std::string(out, len);
}

TEST(QuickNumberText, PlainCasesAreTheTextRoundedTextGives) {
  const struct {
    double n;
    int decimals;
    const char* text;
  } cases[] = {
      {0, 2, "0.00"},          {-0.0, 2, "0.00"},         {10000, 0, "10000"},     {-2, 0, "-2"},
      {1.0 / 3, 2, "0.33"},    {-1.0 / 3, 3, "-0.333"},   {12.34 * 3, 2, "37.02"},  {0.1 + 0.2, 2, "0.30"},
      {-0.004, 2, "0.00"},     {-0.006, 2, "-0.01"},      {123456.789, 0, "123457"}, {99999999.999, 2, "100000000.00"},
      {0.15 * 3, 3, "0.450"},  {1e-20, 2, "0.00"},        {7, 3, "7.000"},          {-1090.13, 2, "-1090.13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quick(c.n, c.decimals), c.text) << c.n << " at " << c.decimals;
    // Both are checked against the literal text, so an error common to the two would still show.
    EXPECT_EQ(roundedText(c.n, c.decimals), c.text) << c.n << " at " << c.decimals;
  }
}

TEST(QuickNumberText, HalvesLargeAndOddNumbersAreLeftToRoundedText) {
  const struct {
    double n;
    int decimals;
  } cases[] = {
      {2.675, 2}, {-0.125, 2}, {1.15 * 1.5, 2}, {0.5, 0}, {1e15, 0}, {1e13, 2}, {NAN, 2}, {INFINITY, 0}, {1, 16},
  };
  // Declined are numbers on or next to a half, such as 2.675 at 2 decimals, those that reach 1e15
  // once scaled, such as 1e13 at 2 decimals, NaN and infinity, and 16 decimals.
  for (const auto& c : cases) EXPECT_EQ(quick(c.n, c.decimals), "") << c.n << " at " << c.decimals;
}

// Amounts as the phases compute them: field values with their decimals, summed,
// multiplied by quantities and rates; wherever the quick text is given, it is roundedText's.
TEST(QuickNumberText, AgreesWithRoundedTextOnComputedAmounts) {
  // The fixed seed repeats the same amounts on every run with the same library.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> cents(-99999999, 99999999);
  std::uniform_int_distribution<int> qty(-50, 50), rate(1, 999999), decimals(0, 4);
  int quickOnes = 0;
  for (int i = 0; i < 200000; ++i) {
    // Takes the four forms in turn: a plain amount, a sum, an amount times a quantity, and an
    // amount times a rate from 0.001 to 999.999.
    const int kind = i % 4;
    const double a = static_cast<double>(cents(random)) / 100, b = static_cast<double>(cents(random)) / 100;
    const double n = kind == 0   ? a
                     : kind == 1 ? a + b
                     : kind == 2 ? a * qty(random)
                                 : a * (static_cast<double>(rate(random)) / 1000);
    const int d = decimals(random);
    const std::string q = quick(n, d);
    if (q.empty()) continue;
    ++quickOnes;
    ASSERT_EQ(q, roundedText(n, d)) << n << " at " << d;
  }
  // Declining everything would pass the loop, so more than 95 percent of the 200000 numbers must
  // get a quick text.
  EXPECT_GT(quickOnes, 190000);
}

}  // namespace
}  // namespace vorn

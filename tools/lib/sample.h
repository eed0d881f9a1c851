// A complete, consistent Talvik data directory of made-up data, for the demo,
// the end-to-end tests and the benchmarks.
//
// The same items count and seed give the same bytes in every file, on every
// machine: the numbers come from a small generator of our own, and all money is
// worked in whole cents. Branch K holds about a twentieth of everything (it is the
// branch the demo removes); A is the main store; the rest is spread over the others.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/base/value.h"

namespace vorn::tools {

// splitmix64: small, fast, and the same sequence everywhere.
class SampleRandom {
 public:
  explicit SampleRandom(uint64_t seed) : state_(seed) {}
  uint64_t next();
  // Uniform in [0, n); n > 0.
  uint64_t below(uint64_t n) { return next() % n; }
  // Uniform in [lo, hi].
  int64_t between(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo + 1))); }
  // True with probability perMille / 1000.
  bool chance(unsigned perMille) { return below(1000) < perMille; }

 private:
  uint64_t state_;
};

struct SampleOptions {
  uint64_t items = 2000;
  uint64_t seed = 1;
};

struct SampleSummary {
  uint64_t items = 0, stockLines = 0, customers = 0, subs = 0, ijournal = 0, cjournal = 0, control = 0,
           repairs = 0, appros = 0, instalments = 0;
  uint64_t branchItems = 0;      // imerch records with loc "K"
  uint64_t branchCustomers = 0;  // customer records with branch "K"
  // One line: "wrote DIR: 2000 items, 400 stock lines, ..."
  std::string line(const std::string& dir) const;
};

// The branch the sample makes big enough to remove in the demo.
inline constexpr char kSampleBranch = 'K';
// The date the sample's data run up to; the tables' headers carry it.
Date sampleDate();

// The customer number of the k-th customer (from 0): 1 upwards, 10000 left out
// (imerch.customer uses it for expensed items), wrapping after 99999 because cus is
// five digits wide. A number is therefore shared by two customers only beyond
// 99998 customers (about half a million items).
int sampleCustomerNumber(uint64_t k);

// Writes every table and index file into `dir`, creating it; existing files of
// the same names are replaced. Throws RuntimeError when a file cannot be written.
SampleSummary writeSample(const std::string& dir, const SampleOptions& options);

}  // namespace vorn::tools

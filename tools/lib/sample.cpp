/*
 * Fills a directory with a repeatable set of made-up tables and their indexes, sized from the
 * number of items asked for. writeSample() checks the request, makes the directory and runs a
 * Generator, whose methods write one table each through TableOutput. Random values come from a
 * sequence derived from the seed and the table's own number, so changing one table's draws leaves
 * the others as they were. The tables still fit together: item and customer numbers in side tables
 * are computed by the same rules as in the main ones, and the debtor totals are summed while
 * customers are written, so control() must run after customers().
 */
#include "tools/lib/sample.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::tools {

// The state steps by an odd constant, so it passes through all 2^64 values before repeating; the
// shifts and multiplications then scatter its bits. The unsigned overflow is intended and the same
// on every platform.
uint64_t SampleRandom::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A fixed date instead of today's, so equal options give equal files whenever the sample is
// written.
Date sampleDate() { return Date::fromYmd(2025, 3, 31); }

// Maps a running index to a customer number: 0 gives 1, 9998 gives 9999, 9999 gives 10001 and
// 99997 gives 99999. From 99998 on the numbers repeat. 10000 is left free because merchandise()
// uses it to mark items written off.
int sampleCustomerNumber(uint64_t k) {
  int n = static_cast<int>(k % 99998) + 1;  // 1 .. 99998
  return n >= 10000 ? n + 1 : n;            // 10000 left out: 1 .. 9999, 10001 .. 99999
}

std::string SampleSummary::line(const std::string& dir) const {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "wrote %s: %llu items (%llu at branch %c), %llu stock lines, %llu customers (%llu at branch %c), "
                "%llu isub, %llu ijournal, %llu cjournal, %llu control, %llu repairs, %llu appros, %llu instalments",
                dir.c_str(), static_cast<unsigned long long>(items), static_cast<unsigned long long>(branchItems),
                kSampleBranch, static_cast<unsigned long long>(stockLines),
                static_cast<unsigned long long>(customers), static_cast<unsigned long long>(branchCustomers),
                kSampleBranch, static_cast<unsigned long long>(subs), static_cast<unsigned long long>(ijournal),
                static_cast<unsigned long long>(cjournal), static_cast<unsigned long long>(control),
                static_cast<unsigned long long>(repairs), static_cast<unsigned long long>(appros),
                static_cast<unsigned long long>(instalments));
  return buf;
}

namespace {

// Texts in these lists must fit the fields they are set in, or RecordBuffer::set throws NoFit.
// Changing the size of a list can change what a given seed produces.
constexpr std::array kItemWords = {
    "18K YELLOW GOLD RING", "DIAMOND SOLITAIRE RING", "WHITE GOLD BAND",  "SAPPHIRE CLUSTER RING",
    "RUBY PENDANT",         "EMERALD EARRINGS",       "PEARL NECKLACE",   "GOLD CHAIN 45CM",
    "TENNIS BRACELET",      "SIGNET RING",            "HOOP EARRINGS",    "CHARM BRACELET",
    "CUFFLINKS",            "CAMEO BROOCH",           "TANZANITE RING",   "ETERNITY RING",
};
constexpr std::array kStockWords = {
    "SILVER CHAIN 40CM", "GOLD STUD EARRINGS", "JEWELLERY CLEANER", "GIFT BOX SMALL", "PEARL STUDS",
    "BABY BANGLE",       "CROSS PENDANT",      "ST CHRISTOPHER",    "WATCH BATTERY",  "RING SIZER",
};
constexpr std::array kSuppliers = {"AURUM", "BRILLA", "GEMCO", "ORONTE", "KAPPEL", "SILVAN", "MERIDN", "TALGEM"};
constexpr std::array kSurnames = {
    "ABRAHAMS", "BOTHA",   "CHETTY",   "DU TOIT", "ERASMUS", "FOURIE",   "GOVENDER", "HENDRIKS", "ISAACS",
    "JACOBS",   "KHUMALO", "LE ROUX",  "MOKOENA", "NAIDOO",  "OOSTHUIZEN", "PILLAY", "QWABE",    "RAMOS",
    "SMIT",     "THERON",  "UYS",      "VAN WYK", "WILLIAMS", "XABA",    "YOUNG",    "ZULU",
};
constexpr std::array kStreets = {"MAIN RD", "CHURCH ST", "OAK AVE", "STATION RD", "HIGH ST", "BEACH RD", "PARK LANE"};
constexpr std::array kCities = {"RIVERTON", "OAKDALE", "PORT ELLIS", "NEWHAVEN", "GREYSTONE", "MILLBANK"};
// Repeated entries act as weights: "RT" is drawn half the time.
constexpr std::array kCategories = {"RT", "RT", "RT", "WH", "ST", "VP"};
constexpr std::array kSalesmen = {"ANNA", "BEN", "CARL", "DINA", "ERIK", "FAYE"};
constexpr std::array kRepairWords = {"RESIZE RING", "REPLACE CLASP", "SOLDER CHAIN", "RETIP CLAWS",
                                     "POLISH AND CLEAN", "NEW WATCH BATTERY", "RESET STONE", "ENGRAVING"};
// 18 stands twice and so is drawn twice as often as each other value.
constexpr std::array kKarats = {9, 14, 18, 18, 22, 0};

template <class Array>
const char* pick(SampleRandom& rng, const Array& a) {
  // The list must not be empty, as an index below its size is drawn.
  return a[rng.below(a.size())];
}

// Branch codes by weight per thousand: K about a twentieth, A the main store,
// the other eighteen share the rest.
char pickBranch(SampleRandom& rng) {
  // Of 1000 values, 50 go to the sample branch and 356 to A. The remaining 594 are exactly 18
  // times 33, so each other branch gets 33.
  uint64_t r = rng.below(1000);
  if (r < 50) return kSampleBranch;
  if (r < 50 + 356) return 'A';
  // Turns the rest into a position among the other branches: 410 gives 4, the fifth of them in the
  // order of kBranchCodes.
  r = (r - 406) % 18;
  for (char b : kBranchCodes) {
    if (b == 'A' || b == kSampleBranch) continue;
    // Only branches that were not skipped count down, so the result does not depend on where A and
    // the sample branch stand in the list.
    if (r-- == 0) return b;
  }
  return 'A';
}

// A branch field as keyed in: now and then in lower case or behind a blank,
// which the utility must not take for the branch.
std::string branchText(SampleRandom& rng, char branch) {
  // chance() counts in thousandths, so each of the two variants comes up about twice in a
  // thousand.
  if (rng.chance(2)) return std::string(1, asciiLower(branch));
  if (rng.chance(2)) return std::string(" ") + branch;
  return std::string(1, branch);
}


// Both ends can be drawn, hence the + 1. from must not be later than to.
Date dateBetween(SampleRandom& rng, Date from, Date to) {
  return Date::fromJulian(from.julian() + static_cast<int32_t>(rng.below(static_cast<uint64_t>(to.julian() - from.julian() + 1))));
}

// Pads with zeros to at least the given digits: ('M', 42, 7) gives "M0000042". A larger number is
// not cut, so callers must keep n within the digits.
std::string code(char prefix, uint64_t n, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%0*llu", prefix, digits, static_cast<unsigned long long>(n));
  return buf;
}

// The cost and price fields shared by imerch and istock.
void writeFigures(SampleRandom& rng, RecordBuffer& r, int64_t scale) {
  // All amounts are in cents and written with two unit decimals. scale divides the ranges: with
  // 20, a supplier cost reaches at most 200.00 instead of 4000.00.
  int64_t sup = 0, gold = 0, diamd = 0, other = 0, mfg = 0, doll = 0;
  // Of 100 items, 55 have a supplier cost, 25 a cost made up of parts, 15 a dollar cost and 5 none
  // at all.
  uint64_t kind = rng.below(100);
  if (kind < 55) {
    sup = rng.between(500, 400000) / scale;
    if (rng.chance(2)) sup = -sup;  // a credit note booked as cost
  } else if (kind < 80) {
    gold = rng.between(0, 150000) / scale;
    diamd = rng.chance(500) ? rng.between(1000, 300000) / scale : 0;
    other = rng.chance(300) ? rng.between(100, 20000) / scale : 0;
    mfg = rng.between(500, 30000) / scale;
  } else if (kind < 95) {
    doll = rng.between(500, 60000) / scale;
    if (rng.chance(400)) gold = rng.between(1000, 50000) / scale;  // ignored once a dollar cost is there
  }
  // The first cost present wins: supplier, then dollars times 7, then the sum of the parts. A
  // dollar cost of 10.00 thus counts as 70.00, even beside a gold cost.
  int64_t cost = sup != 0 ? sup : (doll > 0 ? doll * 7 : gold + diamd + other + mfg);
  int64_t price = 0, dollPrice = 0;
  // 80 in 100 get a price of 1.8 to 3 times the cost, 12 a dollar price of 0.25 to 0.45 times the
  // cost, and 8 no price. A cost of zero or less is replaced by 10.00, so a price that is set
  // stays above zero.
  uint64_t pricing = rng.below(100);
  if (pricing < 80) {
    price = (cost > 0 ? cost : 1000) * rng.between(180, 300) / 100;
  } else if (pricing < 92) {
    dollPrice = (cost > 0 ? cost : 1000) * rng.between(25, 45) / 100;
  }
  r.setNumber("sup_cost", sup, 2);
  r.setNumber("gold_cost", gold, 2);
  r.setNumber("diamd_cost", diamd, 2);
  r.setNumber("other_cost", other, 2);
  r.setNumber("mfg_cost", mfg, 2);
  r.setNumber("doll_cost", doll, 2);
  r.setNumber("price", price, 2);
  r.setNumber("doll_price", dollPrice, 2);
  // Units of a thousandth here: 10 to 3000 are 0.010 to 3.000.
  r.setNumber("ctdiamond", rng.chance(400) ? rng.between(10, 3000) : 0, 3);
  r.setNumber("grgold", rng.between(50, 4000), 2);
  r.set("consignmnt", Value(rng.chance(100)));
  r.set("supplr", Value(pick(rng, kSuppliers)));
}

// Holds what the table methods share: the row counts, the date range, the debtor totals and the
// summary. One object is meant for one run(), since the totals and branch counts only ever add up.
class Generator {
 public:
  Generator(std::string dir, const SampleOptions& options) : dir_(std::move(dir)), options_(options) {
    uint64_t fifth = options.items / 5;
    // At least two, the house account and one real customer, because customerFor() needs a real
    // one to draw. 1000 items give 200 customers and 200 side rows; 0 items give 2 customers and
    // no side rows.
    customers_ = fifth < 2 ? 2 : fifth;
    sideRows_ = fifth;
    first_ = Date::fromYmd(1996, 1, 1);
    last_ = sampleDate();
  }

  SampleSummary run() {
    // Has to come before control(), which writes the balances summed here. The other tables do not
    // depend on each other's order.
    customers();
    merchandise();
    stock();
    subs();
    ijournal();
    cjournal();
    control();
    repairs();
    appros();
    instalments();
    return summary_;
  }

 private:
  // Each table draws from its own sequence, so that one table's numbers do not
  // depend on how many another table used.
  SampleRandom randomFor(uint64_t table) const {
    // The table number must be different for each table, or two tables would draw the same
    // sequence. Passing the mix through next() keeps neighbouring numbers from starting at similar
    // states.
    SampleRandom mix(options_.seed ^ (table * 0xD1B54A32D192ED03ULL));
    return SampleRandom(mix.next());
  }

  // A customer number for a side-table row: mostly one of the customers, a few
  // numbers that belong to nobody.
  int customerFor(SampleRandom& rng) {
    uint64_t real = customers_ - 1;  // the first record is the house account, number 0
    // Ten in a thousand take one of the 50 indexes after the last customer's, which belong to
    // nobody as long as the indexes stay below 99998, where the numbers start again.
    if (rng.chance(10)) return sampleCustomerNumber(real + rng.below(50));
    return sampleCustomerNumber(rng.below(real));
  }

  // Writes table `name` with `rows` records; fill(i, record) fills record i (from
  // 0), which starts blank and live. Returns the number of records written.
  template <class Fill>
  uint64_t writeRows(std::string_view name, uint64_t rows, Fill&& fill) {
    const TableSpec& t = talvikTable(name);
    TableOutput out(dir_, t, last_);
    RecordBuffer r(t);
    for (uint64_t i = 0; i < rows; ++i) {
      // The buffer is reused, so without this a field that fill() leaves out would keep the value
      // of the record before.
      r.clear();
      fill(i, r);
      out.append(r);
    }
    // Called here and not left to the destructor, which would write no index files.
    out.finish();
    return out.count();
  }

  // The same, drawing from the table's own sequence: fill(i, rng, record).
  template <class Fill>
  uint64_t writeTable(std::string_view name, uint64_t sequence, uint64_t rows, Fill&& fill) {
    // One generator serves all rows of the table, so an extra draw in a fill function shifts every
    // later value of that table, and of that table only.
    SampleRandom rng = randomFor(sequence);
    return writeRows(name, rows, [&](uint64_t i, RecordBuffer& r) { fill(i, rng, r); });
  }

  void customers() {
    summary_.customers = writeTable("customer", 1, customers_, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      // The first record is the house account: number 0, branch A, never deleted and with zero
      // balances.
      bool house = i == 0;
      char branch = house ? 'A' : pickBranch(rng);
      std::string branchField = house ? "A" : branchText(rng, branch);
      bool deleted = !house && rng.chance(20);
      r.setDeleted(deleted);
      // Shifted by one because record 0 is the house account, so the real customers use the
      // indexes 0 to customers_ - 2, the range customerFor() draws from.
      r.setNumber("cus", house ? 0 : sampleCustomerNumber(i - 1));
      if (house) {
        r.set("name", Value("CASH SALES"));
      } else {
        r.set("name", Value(std::string(pick(rng, kSurnames)) + ", " + static_cast<char>('A' + rng.below(26))));
        r.set("address", Value(std::to_string(rng.between(1, 250)) + " " + pick(rng, kStreets)));
        r.set("city", Value(pick(rng, kCities)));
        char phone[16];
        // Gives 12 characters, such as "011 234 0042", which fit the buffer with the closing zero.
        std::snprintf(phone, sizeof phone, "0%02d %03d %04d", static_cast<int>(rng.between(11, 89)),
                      static_cast<int>(rng.between(200, 999)), static_cast<int>(rng.between(0, 9999)));
        r.set("phone", Value(phone));
        r.set("since", Value(dateBetween(rng, first_, last_)));
        r.setNumber("cr_limit", rng.between(1, 50) * 1000);
        r.set("slsmn", Value(pick(rng, kSalesmen)));
      }
      r.set("branch", Value(branchField));
      r.set("cat", Value(pick(rng, kCategories)));
      // Balances in cents: most customers owe nothing, some owe over several
      // ages, a few are in credit, a very few have aged amounts that cancel out.
      int64_t b30 = 0, b60 = 0, b90 = 0, over = 0;
      // Out of 1000: 550 owe nothing, 400 owe over one or more ages, 40 are in credit and 10 have
      // two ages that cancel. The house account takes 0 and so owes nothing.
      uint64_t kind = house ? 0 : rng.below(1000);
      if (kind >= 550 && kind < 950) {
        b30 = rng.between(0, 250000);
        b60 = rng.chance(500) ? rng.between(0, 150000) : 0;
        b90 = rng.chance(300) ? rng.between(0, 100000) : 0;
        over = rng.chance(200) ? rng.between(0, 80000) : 0;
      } else if (kind >= 950 && kind < 990) {
        b30 = -rng.between(100, 50000);
      } else if (kind >= 990) {
        // For example 50.00 at 30 days and -50.00 at 60: the balance is 0 although two aged fields
        // are not.
        b30 = rng.between(100, 20000);
        b60 = -b30;
      }
      // Derived from the ages, so the five balance fields of a record agree.
      int64_t balance = b30 + b60 + b90 + over;
      r.setNumber("balance", balance, 2);
      r.setNumber("bal_30", b30, 2);
      r.setNumber("bal_60", b60, 2);
      r.setNumber("bal_90", b90, 2);
      r.setNumber("bal_over", over, 2);
      if (balance != 0 && rng.chance(700)) r.set("last_pay", Value(dateBetween(rng, first_, last_)));
      // Deleted customers stay out of the totals that control() writes.
      if (!deleted) {
        sum30_ += b30;
        sum60_ += b60;
        sum90_ += b90;
        sumOver_ += over;
        sumTotal_ += balance;
      }
      // Compares the field as stored, so a lower-case code or one behind a blank is not counted.
      // Deleted records are.
      if (branchField == std::string(1, kSampleBranch)) ++summary_.branchCustomers;
    });
  }

  void merchandise() {
    summary_.items = writeTable("imerch", 2, options_.items, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      r.setDeleted(rng.chance(15));
      char branch = pickBranch(rng);
      std::string loc = branchText(rng, branch);
      bool inStock = rng.chance(780);
      // Codes run without gaps from M0000001; itemFor() relies on that when it picks an item for
      // another table.
      r.set("code", Value(code('M', i + 1, 7)));
      r.set("descrip", Value(pick(rng, kItemWords)));
      r.set("loc", Value(loc));
      r.set("in_stock", Value(inStock));
      // Zero for 65 in 100 items, otherwise 1 to 9.
      r.setNumber("bin", rng.chance(650) ? 0 : rng.between(1, 9));
      writeFigures(rng, r, 1);
      // Of 100 items out of stock, 70 get a customer, 10 get 10000 and 20 keep 0. Items in stock
      // keep 0, apart from about two in a thousand.
      int64_t customer = 0;
      if (!inStock) {
        uint64_t to = rng.below(100);
        if (to < 70) customer = customerFor(rng);
        else if (to < 80) customer = 10000;  // written off by an earlier run
      } else if (rng.chance(2)) {
        customer = 10000;  // put back in stock by hand after a write-off
      }
      r.setNumber("customer", customer);
      r.set("date_in", Value(dateBetween(rng, first_, last_)));
      r.setNumber("karat", kKarats[rng.below(kKarats.size())]);
      r.set("style", Value(code('R', rng.below(100000), 5)));
      // Counted on the stored text, as for customers, deleted records included.
      if (loc == std::string(1, kSampleBranch)) ++summary_.branchItems;
    });
  }

  void stock() {
    summary_.stockLines = writeTable("istock", 3, sideRows_, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      r.setDeleted(rng.chance(15));
      r.set("code", Value(code('S', i + 1, 6)));
      r.set("descrip", Value(pick(rng, kStockWords)));
      r.setNumber("bin", rng.chance(700) ? 0 : rng.between(1, 9));
      // Costs a twentieth of those in merchandise(), as the scale divides the ranges.
      writeFigures(rng, r, 20);
      // Held at one to four branches; now and then a branch has sold more than
      // it held, which leaves its quantity negative.
      std::array<int64_t, kBranchCodes.size()> qty{};
      // One line in ten is held nowhere and keeps a zero for every branch.
      if (!rng.chance(100)) {
        int holders = static_cast<int>(rng.between(1, 4));
        // A branch drawn twice has its quantity replaced, not added to, so a line may end up at
        // fewer branches than holders says.
        for (int h = 0; h < holders; ++h) {
          // The first holder has an extra one in ten chance of being the sample branch, on top of
          // its share in pickBranch().
          char b = h == 0 && rng.chance(100) ? kSampleBranch : pickBranch(rng);
          int64_t q = rng.chance(60) ? -rng.between(1, 5) : rng.between(1, 30);
          // Quantities are kept by position in kBranchCodes, so the branch drawn must be in that
          // list.
          qty[kBranchCodes.find(b)] = q;
        }
      }
      int64_t onHand = 0;
      for (size_t b = 0; b < qty.size(); ++b) {
        // on_hand is the sum over all branches: 10 at one and -3 at another give 7. It can be
        // negative, and in_stock is then false.
        onHand += qty[b];
        r.setNumber(std::string("qty_") + kBranchCodes[b], qty[b]);
      }
      r.setNumber("on_hand", onHand);
      r.set("in_stock", Value(onHand > 0));
      r.setNumber("reorder", rng.between(0, 10));
      r.set("date_in", Value(dateBetween(rng, first_, last_)));
    });
  }

  // An item code for a row that refers to one: one of the items, or the row's own
  // number when there are no items.
  uint64_t itemFor(SampleRandom& rng, uint64_t i) const {
    // Gives 1 to items, the same numbers merchandise() puts into its codes.
    return options_.items ? rng.below(options_.items) + 1 : i + 1;
  }

  void subs() {
    summary_.subs = writeTable("isub", 4, sideRows_, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      r.setDeleted(rng.chance(15));
      r.set("code", Value(code('M', itemFor(rng, i), 7)));
      // The prefix is itself a zero, so 7 becomes "007".
      r.set("sub", Value(code('0', rng.below(100), 2)));
      r.set("descrip", Value(rng.chance(500) ? "STONE" : "SETTING"));
      r.setNumber("qty", rng.between(1, 12));
    });
  }

  void ijournal() {
    constexpr std::array kTypes = {"SL", "SL", "SL", "RC", "TR", "EX"};
    // One entry per hundred items but never fewer than 5, so this table has rows even with no
    // items; itemFor() then falls back on the row number.
    const uint64_t entries = options_.items / 100 < 5 ? 5 : options_.items / 100;
    summary_.ijournal = writeTable("ijournal", 5, entries, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      uint64_t item = itemFor(rng, i);
      const char* type = pick(rng, kTypes);
      int64_t qty = rng.between(1, 3);
      r.set("code", Value(code('M', item, 7)));
      r.set("type", Value(type));
      // Only sales name a customer, and other types make no draw for one.
      r.setNumber("cus", std::string_view(type) == "SL" ? customerFor(rng) : 0);
      r.set("date", Value(dateBetween(rng, Date::fromYmd(2024, 1, 1), last_)));
      int64_t value = rng.between(1000, 300000);
      // value is the amount for one piece: 100.00 with a quantity of 3 gives 300.00 here and
      // 600.00 in tt_sale.
      r.setNumber("value", value * qty, 2);
      r.setNumber("tt_sale", value * qty * 2, 2);
      r.set("slsmn", Value(pick(rng, kSalesmen)));
      r.setNumber("qty", qty);
      r.set("branch", Value(std::string(1, pickBranch(rng))));
      r.set("ref", Value(code('R', rng.below(1000000), 6)));
      r.setNumber("ct_dimnd", 0);
      r.setNumber("duty", 0, 2);
      r.setNumber("mass", rng.between(50, 4000), 2);
      r.set("consignmnt", Value(false));
      r.set("supplier", Value(pick(rng, kSuppliers)));
      r.setNumber("invoice", rng.between(1, 999999));
    });
  }

  void cjournal() {
    constexpr std::array kMethods = {"CASH", "CHEQUE", "CARD", "EFT"};
    const uint64_t payments = options_.items / 10;
    summary_.cjournal = writeTable("cjournal", 6, payments, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      r.setDeleted(rng.chance(10));
      Date d = dateBetween(rng, Date::fromYmd(2023, 1, 1), last_);
      char jdate[16];
      // jdate is set as text, day first with a two-digit year: 31 March 2025 becomes "31/03/25".
      std::snprintf(jdate, sizeof jdate, "%02d/%02d/%02d", d.day(), d.month(), d.year() % 100);
      // Stays within six digits: row 999998 gets 999999 and row 999999 starts again at 1.
      r.setNumber("jref", static_cast<int64_t>(i % 999999) + 1);
      r.setNumber("jcus", customerFor(rng));
      r.set("jdate", Value(jdate));
      r.set("slsmn", Value(pick(rng, kSalesmen)));
      r.setNumber("jpaid", rng.between(1000, 200000), 2);
      r.set("jmethod", Value(pick(rng, kMethods)));
      r.set("jtype", Value("P"));
      char branch = pickBranch(rng);
      r.set("jbranch", Value(std::string(1, branch)));
      r.set("cat", Value(pick(rng, kCategories)));
      // The same branch as jbranch, drawn once for both.
      r.set("cbranch", Value(std::string(1, branch)));
      char time[8];
      std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(rng.between(8, 17)),
                    static_cast<int>(rng.between(0, 59)));
      r.set("jtime", Value(time));
    });
  }

  // Three records: the document numbers, the aged debtor totals of the
  // customers, the last stocktake.
  void control() {
    // Uses writeRows() directly because nothing here is random, so the table needs no sequence
    // number.
    summary_.control = writeRows("control", 3, [&](uint64_t i, RecordBuffer& r) {
      if (i == 0) {
        r.set("descrip", Value("NUMBERS"));
        r.setNumber("next_inv", 100001);
        r.setNumber("next_cus", sampleCustomerNumber(customers_ % 99998));
        // Follows on from the numbers in repairs(): with 200 rows there, the next is 201.
        r.setNumber("next_rep", static_cast<int64_t>(sideRows_ % 999999) + 1);
        r.set("updated", Value(last_));
      } else if (i == 1) {
        r.set("descrip", Value("DEBTORS"));
        // The sums are in cents and cover the customers that are not deleted.
        r.setNumber("bal_upto30", sum30_, 2);
        r.setNumber("bal_upto60", sum60_, 2);
        r.setNumber("bal_upto90", sum90_, 2);
        r.setNumber("bal_over90", sumOver_, 2);
        r.setNumber("bal_total", sumTotal_, 2);
        r.set("updated", Value(last_));
      } else {
        r.set("descrip", Value("STOCKTAKE"));
        r.set("updated", Value(Date::fromYmd(2024, 12, 31)));
      }
    });
  }

  // Rows of one customer often follow each other, as when several jobs come in
  // at one visit; the rest are spread over all customers.
  int nextCustomer(SampleRandom& rng, int previous) {
    // previous is 0 only before the first row, which therefore draws a customer without trying to
    // repeat one.
    if (previous > 0 && rng.chance(350)) return previous;
    return customerFor(rng);
  }

  // A side table of the customers' (repairs, appros, instalments): a fiftieth of
  // the rows deleted, each row's cus drawn by nextCustomer; fill(i, rng, record)
  // writes the rest.
  template <class Fill>
  uint64_t writeCustomerRows(std::string_view name, uint64_t sequence, Fill&& fill) {
    // Lives outside the row function so that each row can see the customer of the row before.
    int cus = 0;
    return writeTable(name, sequence, sideRows_, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      r.setDeleted(rng.chance(20));
      // Drawn before fill() runs, so the customers of a table's first row do not depend on what
      // fill() draws, but those of later rows do.
      cus = nextCustomer(rng, cus);
      r.setNumber("cus", cus);
      fill(i, rng, r);
    });
  }

  void repairs() {
    summary_.repairs = writeCustomerRows("repairs", 7, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      // Open jobs (0), invoiced ones, and jobs already cancelled (-2) or written
      // off further (-5, -1 as the shop uses them).
      uint64_t kind = rng.below(100);
      // In hundredths: 45 open, 25 with an invoice number, 10 with -1, 15 with -2 and 5 with -5.
      int64_t invoice = kind < 45 ? 0 : kind < 70 ? rng.between(1, 999999) : kind < 80 ? -1 : kind < 95 ? -2 : -5;
      Date in = dateBetween(rng, Date::fromYmd(2022, 1, 1), last_);
      r.setNumber("rep_no", static_cast<int64_t>(i % 999999) + 1);
      r.setNumber("inv_no", invoice);
      r.set("descrip", Value(pick(rng, kRepairWords)));
      r.set("date_in", Value(in));
      // 3 to 21 days after date_in, so a job taken in shortly before the sample date can be due
      // after it.
      r.set("date_due", Value(Date::fromJulian(in.julian() + static_cast<int32_t>(rng.between(3, 21)))));
      r.setNumber("estimate", rng.between(2000, 90000), 2);
      r.set("slsmn", Value(pick(rng, kSalesmen)));
    });
  }

  void appros() {
    summary_.appros = writeCustomerRows("iappro", 8, [&](uint64_t i, SampleRandom& rng, RecordBuffer& r) {
      bool returned = rng.chance(400);
      r.set("code", Value(code('M', itemFor(rng, i), 7)));
      r.set("date_out", Value(dateBetween(rng, Date::fromYmd(2023, 1, 1), last_)));
      r.setNumber("value", rng.between(5000, 900000), 2);
      r.set("returned", Value(returned));
      // Half of the returned rows say so in the comment, and 30 in 100 of the others carry a term;
      // the rest are left empty.
      r.set("comment", Value(returned ? (rng.chance(500) ? "RETURNED" : "") : (rng.chance(300) ? "7 DAYS" : "")));
      r.set("slsmn", Value(pick(rng, kSalesmen)));
    });
  }

  void instalments() {
    summary_.instalments = writeCustomerRows("cinstall", 9, [&](uint64_t, SampleRandom& rng, RecordBuffer& r) {
      bool paid = rng.chance(450);
      // Runs to the end of 2025, past the sample date, so some instalments are not yet due.
      Date due = dateBetween(rng, Date::fromYmd(2024, 1, 1), Date::fromYmd(2025, 12, 31));
      r.setNumber("inv_no", rng.between(1, 999999));
      r.set("due", Value(due));
      r.setNumber("amount", rng.between(5000, 150000), 2);
      r.set("paid", Value(paid));
      // Paid on the due date or up to 9 days before it. For unpaid rows the field stays blank from
      // clear().
      if (paid) r.set("paid_on", Value(Date::fromJulian(due.julian() - static_cast<int32_t>(rng.below(10)))));
    });
  }

  std::string dir_;
  SampleOptions options_;
  uint64_t customers_ = 0;
  uint64_t sideRows_ = 0;
  // The range most dates are drawn from; last_ is also the update date in every table header.
  Date first_, last_;
  // In cents, filled by customers() and read by control().
  int64_t sum30_ = 0, sum60_ = 0, sum90_ = 0, sumOver_ = 0, sumTotal_ = 0;
  SampleSummary summary_;
};

}  // namespace

SampleSummary writeSample(const std::string& dir, const SampleOptions& options) {
  // Seven digits follow the M in an item code, so 9999999 is the last that fits. Checked before
  // anything is created on disk.
  if (options.items > 9999999)
    throw RuntimeError(ErrorKind::Argument, "at most 9999999 items: item codes are 8 characters");
  std::error_code ec;
  // A directory that is already there is no error; tables and indexes of the same names in it are
  // overwritten.
  std::filesystem::create_directories(platform::fsPath(dir), ec);
  if (ec) throw RuntimeError(ErrorKind::Open, "cannot create the directory: " + ec.message()).inFile(dir);
  return Generator(dir, options).run();
}

}  // namespace vorn::tools

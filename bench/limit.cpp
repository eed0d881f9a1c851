// The floor a run of vorn is measured against: a plain program that makes
// exactly the changes a run makes to a data directory, and nothing else. No
// work areas, no values, no console, no checks between two records: each
// table is held whole (mapped on Linux, read into memory on Windows: see
// bench/lib/limit_store.h), read and changed in place, the journal entries are
// gathered in memory and written in one write, and each changed file is written
// and flushed to disk once at the end. The one piece of the engine it shares is the NTX insert of
// the cjournal entries' keys: the tree must come out byte for byte as vorn's,
// and the page layout of an insert is that engine's choice. Of the base values
// it takes only the powers of ten and the writing of a rounded number's digits
// (runtime/base/number_format.h); its rounding is its own.
//
//   bench_limit merchandise|all DIR BRANCH
//
// merchandise: the merchandise write-off alone (imerch, ijournal); all: every
// phase of a whole run with every switch on, no bin kept, exchange rate 1.
// Exit status 0, or 1 with a message on stderr.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/lib/limit_store.h"
#include "runtime/base/number_format.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/format/field.h"
#include "runtime/table/files/ntx_index.h"

namespace {

// Every failed check ends here. Nothing below main catches it, so the run stops at once with this
// text as main's message.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

struct Today {
  int year, month, day;
};

// tm counts years from 1900 and months from 0, so both are shifted to calendar values here.
// Table::finish takes the 1900 off again for the header's year byte.
Today today() {
  const time_t now = time(nullptr);
  const tm local = *std::localtime(&now);  // one thread: the plain form serves
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Where a field lies in a record. The offset counts from the record's first byte, which is the
// deletion mark, so the first field starts at 1. The default, with length 0, only stands in for a
// field the table lacks.
struct Field {
  uint32_t offset = 0, length = 0;
  uint8_t decimals = 0;
  char type = 'C';
};

// ------------------------------------------------------------------ numbers

using vorn::kPowersOfTen;

// Gathers the digits as one integer and divides once by a power of ten, so "12.50" becomes 1250 /
// 100. Text that is not plain digits with at most one point goes to strtod instead.
double readNumber(const uint8_t* record, const Field& f) {
  const char* b = reinterpret_cast<const char*>(record + f.offset);
  const char* e = b + f.length;
  while (b < e && (*b == ' ' || *b == '\0')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\0')) --e;
  // A field of blanks or NUL bytes counts as 0.
  if (b == e) return 0;
  if (*b == '+') ++b;
  const bool negative = *b == '-';
  const char* p = negative ? b + 1 : b;
  int64_t digits = 0;
  int count = 0, decimals = -1;
  for (; p < e; ++p) {
    if (*p >= '0' && *p <= '9') {
      // Up to 15 digits stay below 2^53, so the integer converts to a double exactly. Leading
      // zeros count too. On the sixteenth digit the break leaves p short of e, which selects
      // strtod.
      if (++count > 15) break;
      digits = digits * 10 + (*p - '0');
      // -1 means no point has been seen. From the point on, this counts the digits after it.
      if (decimals >= 0) ++decimals;
    } else if (*p == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  // Holds only when the loop used up the whole text and met a digit. A second point, a letter or a
  // lone sign fails here.
  if (p == e && count > 0) {
    double n = static_cast<double>(digits);
    if (decimals > 0) n /= kPowersOfTen[decimals];
    return negative ? -n : n;
  }
  // The field has no terminator, so the text is copied into a string first. strtod then takes the
  // longest numeric start: "1e3" gives 1000, and text without a number gives 0.
  return std::strtod(std::string(b, e).c_str(), nullptr);
}

// n rounded half away from zero to `decimals` places after rounding it to 15
// significant digits, as plain text into out; its length, or 0 when it needs more than `width`.
size_t numberText(double n, int decimals, size_t width, char* out) {
  const double a = std::fabs(n);
  uint64_t m = 0;  // |n| * 10^decimals, rounded
  // Anything smaller leaves m at 0, which also keeps zero away from log10.
  if (a >= 1e-12) {
    // The decimal exponent: 1234.5 gives 3, so k is 11 and the 15-digit form has 11 decimals.
    const int e = static_cast<int>(std::floor(std::log10(a)));
    int k = 14 - e;  // decimals of the 15-digit form
    // 10^22 is the largest power of ten that a double holds exactly.
    if (k > 22) k = 22;
    if (k <= decimals) {
      // From 10^15 up, 15 digits no longer reach the units. 1234567890123456 has k = -1: it is
      // divided by 10, rounded to 123456789012346 and scaled back to 1234567890123460.
      if (k < 0) {
        const long double whole = std::roundl(static_cast<long double>(a) / kPowersOfTen[-k]);
        m = static_cast<uint64_t>(whole * kPowersOfTen[-k] * kPowersOfTen[decimals]);
      } else {
        // The 15-digit form has no more decimals than asked for, so one rounding is enough and the
        // remaining places are filled with zeros by the multiplication.
        m = static_cast<uint64_t>(std::llroundl(static_cast<long double>(a) * kPowersOfTen[k])) *
            static_cast<uint64_t>(kPowersOfTen[decimals - k]);
      }
    } else {
      // Two roundings, in this order. 2.675 is stored slightly below its written value, but with k
      // = 14 it first becomes 267500000000000. With two decimals the step is 10^12, and adding
      // half a step gives 268, that is 2.68. Rounding the double directly would give 2.67.
      const uint64_t m15 = static_cast<uint64_t>(std::llroundl(static_cast<long double>(a) * kPowersOfTen[k]));
      const uint64_t step = static_cast<uint64_t>(kPowersOfTen[k - decimals]);
      // m15 is a magnitude, so adding half a step rounds away from zero for negative numbers too.
      // k exceeds decimals here, so the step is at least 10 and its half is exact.
      m = (m15 + step / 2) / step;
    }
  }
  const size_t len = vorn::unitsText(n < 0, m, decimals, out);
  // The text is already in out when its length is checked, so out must have room for the longest
  // text and not just for `width` characters.
  return len > width ? 0 : len;
}

// Numbers stand at the right of their field with blanks before them: 12.5 with two decimals in a
// field of 8 is three blanks and "12.50".
void putNumber(uint8_t* record, const Field& f, double n) {
  char text[48];
  const size_t len = numberText(n, f.decimals, f.length, text);
  // Checked before the record is touched, so a number that is too wide leaves the field as it was.
  if (len == 0) fail("a number does not fit its field");
  char* p = reinterpret_cast<char*>(record + f.offset);
  std::memset(p, ' ', f.length - len);
  std::memcpy(p + (f.length - len), text, len);
}

// Text stands at the left, cut at the field's length or filled up with blanks.
void putText(uint8_t* record, const Field& f, std::string_view text) {
  const size_t n = text.size() < f.length ? text.size() : f.length;
  std::memcpy(record + f.offset, text.data(), n);
  std::memset(record + f.offset + n, ' ', f.length - n);
}

// Only the first byte decides. A blank or any other character reads as false.
bool readFlag(const uint8_t* record, const Field& f) {
  const char ch = static_cast<char>(record[f.offset]);
  return ch == 'T' || ch == 't' || ch == 'Y' || ch == 'y';
}

void putFlag(uint8_t* record, const Field& f, bool flag) {
  record[f.offset] = flag ? 'T' : 'F';
  if (f.length > 1) std::memset(record + f.offset + 1, ' ', f.length - 1);
}

// The field's text without its trailing blanks equals `text`.
bool trimmedEquals(const uint8_t* record, const Field& f, std::string_view text) {
  const char* p = reinterpret_cast<const char*>(record + f.offset);
  size_t n = f.length;
  while (n > 0 && p[n - 1] == ' ') --n;
  // Only the field is trimmed, so `text` must come without trailing blanks to match. Leading
  // blanks count, and an all-blank field equals an empty text.
  return n == text.size() && std::memcmp(p, text.data(), n) == 0;
}

// A value copied from one field into another: text cut or padded, a flag as T/F,
// a number as its text in the target's width.
void copyField(const uint8_t* from, const Field& source, uint8_t* to, const Field& target) {
  switch (source.type) {
    case 'L': putFlag(to, target, readFlag(from, source)); return;
    // The number is rounded again to the target's decimals, and the run fails if it does not fit
    // there.
    case 'N': putNumber(to, target, readNumber(from, source)); return;
    default: putText(to, target, std::string_view(reinterpret_cast<const char*>(from + source.offset), source.length));
  }
}

// ------------------------------------------------------------------ tables

class Table {
 public:
  // Reads the header once and keeps the field descriptors. Records are later addressed by
  // arithmetic alone, so the sizes are checked here.
  Table(const std::string& dir, const std::string& name) : name_(name), store_(dir + "/" + name + ".dbf") {
    const std::string path = dir + "/" + name + ".dbf";
    size_ = store_.size();
    if (size_ < 32) fail(path + " is too short");
    data_ = store_.data();
    // The count is stored low byte first. The top byte is made unsigned before the shift, as
    // shifting a value of 0x80 or more by 24 would not fit an int.
    count_ = data_[4] | data_[5] << 8 | data_[6] << 16 | static_cast<uint32_t>(data_[7]) << 24;
    headerLength_ = static_cast<uint16_t>(data_[8] | data_[9] << 8);
    recordLength_ = static_cast<uint16_t>(data_[10] | data_[11] << 8);
    // Descriptors are decoded with a running offset, the sum of the lengths before them. It starts
    // at 1, behind the deletion mark.
    uint32_t offset = 1;
    for (size_t at = 32; at + 32 <= headerLength_ && data_[at] != 0x0D; at += 32) {
      const vorn::FieldDesc d = vorn::decodeDescriptor(data_ + at, offset);
      descs_.push_back(d);
      offset += d.length;
    }
    // Computed in 64 bits so that a large count cannot wrap round and pass. A longer file is
    // accepted, since an end mark may follow the records.
    if (static_cast<uint64_t>(headerLength_) + static_cast<uint64_t>(count_) * recordLength_ > size_)
      fail(path + " is shorter than its header says");
  }
  // data_ points into this table's own store, so a copy would keep working on another table's
  // bytes.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Meant to be called once per field before a loop. The Field returned holds plain numbers, so no
  // name is looked up per record.
  Field field(std::string_view name) const {
    const int i = vorn::findField(descs_, name);
    if (i < 0) fail(name_ + " has no field " + std::string(name));
    const vorn::FieldDesc& d = descs_[static_cast<size_t>(i)];
    return Field{d.offset, d.length, d.decimals, d.type};
  }
  bool has(std::string_view name) const { return vorn::findField(descs_, name) >= 0; }
  const std::vector<vorn::FieldDesc>& descriptors() const { return descs_; }
  // The records present at opening. Appended ones are not included, so a loop up to count() does
  // not meet them.
  uint32_t count() const { return count_; }
  uint16_t recordLength() const { return recordLength_; }

  // Record `recno` (from 1), in place.
  uint8_t* record(uint32_t recno) { return data_ + headerLength_ + static_cast<size_t>(recno - 1) * recordLength_; }
  static bool deleted(const uint8_t* record) { return record[0] == '*'; }

  // A change of record bytes in place, through `scratch`: stored when a byte differs.
  void change(uint8_t* record, const uint8_t* scratch) {
    // An identical record leaves changed_ alone, so a table in which nothing differs keeps its old
    // header date.
    if (std::memcmp(record, scratch, recordLength_) != 0) {
      std::memcpy(record, scratch, recordLength_);
      store_.changed(static_cast<size_t>(record - data_), recordLength_);
      changed_ = true;
    }
  }

  // A blank record appended (in memory until finish()); its bytes, and its number.
  uint8_t* append() {
    // The blanks also fill the deletion mark, which makes the record a live one, and fields not
    // set later stay blank. Growing the vector may move it, so the returned pointer holds only
    // until the next append.
    appended_.resize(appended_.size() + recordLength_, ' ');
    changed_ = true;
    return appended_.data() + appended_.size() - recordLength_;
  }
  uint32_t appendedCount() const { return static_cast<uint32_t>(appended_.size() / recordLength_); }

  // Writes the appended records and the header's date and count, then flushes to disk.
  void finish(const Today& day) {
    if (!changed_) return;
    // Taken before the end mark is added, because appendedCount() works from the buffer's size.
    const uint32_t count = count_ + appendedCount();
    // The end mark goes behind the new records, so finish() is called once, after the last append.
    // Without new records the file's own ending stays.
    if (!appended_.empty()) appended_.push_back(0x1A);
    // The byte behind the last existing record. The new records start there, over an old end mark
    // if there is one.
    const uint64_t at = static_cast<uint64_t>(headerLength_) + static_cast<uint64_t>(count_) * recordLength_;
    data_[1] = static_cast<uint8_t>(day.year - 1900);
    data_[2] = static_cast<uint8_t>(day.month);
    data_[3] = static_cast<uint8_t>(day.day);
    // Low byte first, as the constructor reads it: 70000 is stored as 70 11 01 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) data_[4 + i] = static_cast<uint8_t>(count >> (8 * i));
    // Bytes 1 to 7 are the date and the count. The type byte before them is untouched.
    store_.changed(1, 7);
    store_.finish(appended_.data(), appended_.size(), at);
  }

 private:
  std::string name_;
  vorn::bench::LimitStore store_;
  size_t size_ = 0;
  uint8_t* data_ = nullptr;
  uint32_t count_ = 0;
  uint16_t headerLength_ = 0, recordLength_ = 0;
  std::vector<vorn::FieldDesc> descs_;
  std::vector<uint8_t> appended_;
  bool changed_ = false;
};

// ------------------------------------------------------------------ the phases

struct ItemFields {
  // Used for both imerch and istock, so both tables must have all of these fields. A missing one
  // ends the run before the phase changes a record.
  Field code, bin, sup_cost, gold_cost, diamd_cost, other_cost, mfg_cost, doll_cost, price, doll_price, ctdiamond,
      grgold, consignmnt, supplr, in_stock;
  explicit ItemFields(const Table& t)
      : code(t.field("code")), bin(t.field("bin")), sup_cost(t.field("sup_cost")), gold_cost(t.field("gold_cost")),
        diamd_cost(t.field("diamd_cost")), other_cost(t.field("other_cost")), mfg_cost(t.field("mfg_cost")),
        doll_cost(t.field("doll_cost")), price(t.field("price")), doll_price(t.field("doll_price")),
        ctdiamond(t.field("ctdiamond")), grgold(t.field("grgold")), consignmnt(t.field("consignmnt")),
        supplr(t.field("supplr")), in_stock(t.field("in_stock")) {}
};

struct JournalFields {
  Field code, type, cus, date, value, tt_sale, slsmn, qty, branch, ref, ct_dimnd, duty, mass, consignmnt, supplier;
  explicit JournalFields(const Table& t)
      : code(t.field("code")), type(t.field("type")), cus(t.field("cus")), date(t.field("date")),
        value(t.field("value")), tt_sale(t.field("tt_sale")), slsmn(t.field("slsmn")), qty(t.field("qty")),
        branch(t.field("branch")), ref(t.field("ref")), ct_dimnd(t.field("ct_dimnd")), duty(t.field("duty")),
        mass(t.field("mass")), consignmnt(t.field("consignmnt")), supplier(t.field("supplier")) {}
};

constexpr double kXchnge = 1;
// With 0 the bin tests of both stock phases let every bin through. Another value would hold back
// just the records of that bin.
constexpr double kBin2Keep = 0;

// A nonzero sup_cost wins. Otherwise a positive doll_cost replaces the sum of the four parts and
// is not added to it: with sup_cost 0, doll_cost 50 and gold_cost 30 the cost is 50.
double unitCost(const uint8_t* r, const ItemFields& f) {
  const double sup = readNumber(r, f.sup_cost);
  double cost = sup;
  if (sup == 0)
    cost = readNumber(r, f.gold_cost) + readNumber(r, f.diamd_cost) + readNumber(r, f.other_cost) +
           readNumber(r, f.mfg_cost);
  const double doll = readNumber(r, f.doll_cost);
  if (doll > 0 && sup == 0) cost = doll * kXchnge;
  return cost;
}

// doll_price counts only when price is exactly 0. If neither applies the result is 0.
double unitValue(const uint8_t* r, const ItemFields& f) {
  const double price = readNumber(r, f.price);
  const double doll = readNumber(r, f.doll_price);
  return doll > 0 && price == 0 ? doll * kXchnge : price;
}

// `cost` and `value` come in already multiplied by the quantity, while ctdiamond and grgold are
// multiplied here. A negative qty therefore gives negative amounts throughout.
void journalEntry(Table& journal, const JournalFields& j, const uint8_t* item, const ItemFields& f,
                  const std::string& dtos, const std::string& branch, double cost, double value, double qty) {
  uint8_t* e = journal.append();
  copyField(item, f.code, e, j.code);
  putText(e, j.type, "EX");
  putNumber(e, j.cus, 0);
  putText(e, j.date, dtos);
  putNumber(e, j.value, cost);
  putNumber(e, j.tt_sale, value);
  putText(e, j.slsmn, "VORN");
  putNumber(e, j.qty, qty);
  putText(e, j.branch, branch);
  putText(e, j.ref, "VORN");
  putNumber(e, j.ct_dimnd, readNumber(item, f.ctdiamond) * qty);
  putNumber(e, j.duty, 0);
  putNumber(e, j.mass, readNumber(item, f.grgold) * qty);
  copyField(item, f.consignmnt, e, j.consignmnt);
  copyField(item, f.supplr, e, j.supplier);
}

void merchandise(Table& imerch, Table& journal, const std::string& branch, const std::string& dtos) {
  const ItemFields f(imerch);
  const JournalFields j(journal);
  const Field loc = imerch.field("loc"), customer = imerch.field("customer");
  std::vector<uint8_t> scratch(imerch.recordLength());
  for (uint32_t r = 1; r <= imerch.count(); ++r) {
    uint8_t* item = imerch.record(r);
    if (Table::deleted(item) || !trimmedEquals(item, loc, branch)) continue;
    const double bin = readNumber(item, f.bin);
    if (!readFlag(item, f.in_stock) || !(bin == 0 || bin != kBin2Keep)) continue;
    // The entry is built from the item's old bytes; the change below is made on a copy and stored
    // afterwards.
    journalEntry(journal, j, item, f, dtos, branch, unitCost(item, f), unitValue(item, f), 1);
    std::memcpy(scratch.data(), item, scratch.size());
    // This also keeps the item out of a later run, since the test above requires the flag.
    putFlag(scratch.data(), f.in_stock, false);
    putNumber(scratch.data(), customer, 10000);
    imerch.change(item, scratch.data());
  }
}

void standardStock(Table& istock, Table& journal, const std::string& branch, const std::string& dtos) {
  const ItemFields f(istock);
  const JournalFields j(journal);
  // The field name depends on the branch: K gives qty_K. A branch without such a field ends the
  // run.
  const Field qty = istock.field("qty_" + branch), on_hand = istock.field("on_hand");
  std::vector<uint8_t> scratch(istock.recordLength());
  for (uint32_t r = 1; r <= istock.count(); ++r) {
    uint8_t* line = istock.record(r);
    if (Table::deleted(line)) continue;
    const double q = readNumber(line, qty);
    const double bin = readNumber(line, f.bin);
    // Negative quantities pass too. With q = -3 the entry carries -3 and an on_hand of 5 rises to
    // 8.
    if (!(q != 0 && (bin == 0 || bin != kBin2Keep))) continue;
    journalEntry(journal, j, line, f, dtos, branch, unitCost(line, f) * q, unitValue(line, f) * q, q);
    std::memcpy(scratch.data(), line, scratch.size());
    putNumber(scratch.data(), on_hand, readNumber(line, on_hand) - q);
    // Reads on_hand back from the copy, so it must follow the line above. The flag then agrees
    // with the number as rounded into the field.
    putFlag(scratch.data(), f.in_stock, readNumber(scratch.data(), on_hand) > 0);
    putNumber(scratch.data(), qty, 0);
    istock.change(line, scratch.data());
  }
}

// The balances; the numbers of the customers the sweep visits go to `sweep`.
void balances(Table& customer, Table& journal, vorn::NtxIndex& cjcusnum, Table& control, const std::string& branch,
              const std::string& dtoc, std::unordered_set<int64_t>& sweep) {
  const Field cus = customer.field("cus"), cbr = customer.field("branch"), balance = customer.field("balance"),
              b30 = customer.field("bal_30"), b60 = customer.field("bal_60"), b90 = customer.field("bal_90"),
              bover = customer.field("bal_over");
  // has() comes first because field() fails on a missing name. A cat field of another type is
  // treated as absent.
  const bool lCat = journal.has("cat") && journal.field("cat").type == 'C';
  const Field jref = journal.field("jref"), jcus = journal.field("jcus"), jdate = journal.field("jdate"),
              slsmn = journal.field("slsmn"), jpaid = journal.field("jpaid"), jmethod = journal.field("jmethod"),
              jtype = journal.field("jtype"), jbranch = journal.field("jbranch");
  const Field jcat = lCat ? journal.field("cat") : Field{}, jcbranch = lCat ? journal.field("cbranch") : Field{};
  const Field ccat = lCat ? customer.field("cat") : Field{};
  const Field c30 = control.field("bal_upto30"), c60 = control.field("bal_upto60"), c90 = control.field("bal_upto90"),
              cover = control.field("bal_over90"), ctotal = control.field("bal_total");
  uint8_t* totals = control.record(2);
  std::vector<uint8_t> scratch(customer.recordLength()), totalsScratch(control.recordLength());
  // Appended records are numbered on from the existing ones. The index needs these numbers before
  // finish() writes the records.
  uint32_t recno = journal.count();
  for (uint32_t r = 1; r <= customer.count(); ++r) {
    uint8_t* c = customer.record(r);
    if (Table::deleted(c) || !trimmedEquals(c, cbr, branch)) continue;
    const double nCus = readNumber(c, cus);
    // Done before the balance is tested, so a customer of the branch who owes nothing is still
    // swept in the side tables.
    if (nCus > 0) sweep.insert(static_cast<int64_t>(nCus));
    const double nBal = readNumber(c, balance);
    if (nBal == 0) continue;
    // Read now because change() below overwrites these bytes in place, and the totals still need
    // the old amounts.
    const double nOvr = readNumber(c, bover), n90 = readNumber(c, b90), n60 = readNumber(c, b60),
                 n30 = readNumber(c, b30);
    uint8_t* e = journal.append();
    putNumber(e, jref, 0);
    putNumber(e, jcus, nCus);
    putText(e, jdate, dtoc);
    putText(e, slsmn, "VORN");
    putNumber(e, jpaid, nBal);
    putText(e, jmethod, "BALANCE XFRD");
    putText(e, jtype, "B");
    putText(e, jbranch, branch);
    if (lCat) {
      copyField(c, ccat, e, jcat);
      copyField(c, cbr, e, jcbranch);
    }
    // The key is taken from the entry's bytes, so the fields must be filled in before this.
    cjcusnum.insert(cjcusnum.keyOf(e), ++recno);
    std::memcpy(scratch.data(), c, scratch.size());
    for (const Field* f : {&b30, &b60, &b90, &bover, &balance}) putNumber(scratch.data(), *f, 0);
    customer.change(c, scratch.data());
    std::memcpy(totalsScratch.data(), totals, totalsScratch.size());
    uint8_t* t = totalsScratch.data();
    // Each customer is subtracted from the totals as last stored, so every step starts from a
    // number already rounded to its field.
    putNumber(t, c30, readNumber(t, c30) - n30);
    putNumber(t, c60, readNumber(t, c60) - n60);
    putNumber(t, c90, readNumber(t, c90) - n90);
    putNumber(t, cover, readNumber(t, cover) - nOvr);
    putNumber(t, ctotal, readNumber(t, ctotal) - nBal);
    control.change(totals, t);
  }
}

// Every record of the side table that belongs to a swept customer, changed by `change`.
template <class Change>
void sweepTable(Table& side, const std::unordered_set<int64_t>& customers, Change change) {
  const Field cus = side.field("cus");
  std::vector<uint8_t> scratch(side.recordLength());
  for (uint32_t r = 1; r <= side.count(); ++r) {
    uint8_t* rec = side.record(r);
    if (Table::deleted(rec)) continue;
    const double n = readNumber(rec, cus);
    // The set holds whole numbers. 12.5 would be looked up as 12, and the comparison after the
    // cast back rejects it.
    if (n <= 0 || !customers.count(static_cast<int64_t>(n)) || static_cast<double>(static_cast<int64_t>(n)) != n)
      continue;
    std::memcpy(scratch.data(), rec, scratch.size());
    // `change` works on the copy and returns false to leave the record as it is.
    if (change(scratch.data())) side.change(rec, scratch.data());
  }
}

// The remainders keep the last two digits and a leading zero: 7 gives "07".
std::string twoDigits(int n) { return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)}; }

int run(const std::string& mode, const std::string& dir, const std::string& branch) {
  const Today day = today();
  // The date is taken once, so journal entries and table headers agree even if the run passes
  // midnight. 7 March 2025 is "20250307" here and "07/03/25" below.
  const std::string dtos = std::to_string(day.year) + twoDigits(day.month) + twoDigits(day.day);
  const std::string dtoc = twoDigits(day.day) + "/" + twoDigits(day.month) + "/" + twoDigits(day.year % 100);
  if (mode == "merchandise") {
    Table imerch(dir, "imerch"), ijournal(dir, "ijournal");
    merchandise(imerch, ijournal, branch, dtos);
    ijournal.finish(day);
    imerch.finish(day);
    return 0;
  }
  if (mode != "all") fail("mode must be merchandise or all");
  // Both stock phases append to this one ijournal, so the merchandise entries stand before those
  // of the standard stock.
  Table imerch(dir, "imerch"), istock(dir, "istock"), ijournal(dir, "ijournal");
  merchandise(imerch, ijournal, branch, dtos);
  standardStock(istock, ijournal, branch, dtos);

  Table customer(dir, "customer"), cjournal(dir, "cjournal"), control(dir, "control");
  auto cjcusnum = vorn::NtxIndex::open(dir + "/cjcusnum.ntx", cjournal.descriptors(), "cjournal");
  // Filled by balances(), which must therefore run before the three sweeps.
  std::unordered_set<int64_t> swept;
  balances(customer, cjournal, *cjcusnum, control, branch, dtoc, swept);

  Table repairs(dir, "repairs"), iappro(dir, "iappro"), cinstall(dir, "cinstall");
  const Field inv_no = repairs.field("inv_no");
  sweepTable(repairs, swept, [&](uint8_t* r) {
    // A number of -2 or less stays: -3 is kept, while -1 or 15 becomes -2.
    if (readNumber(r, inv_no) <= -2) return false;
    putNumber(r, inv_no, -2);
    return true;
  });
  const Field returned = iappro.field("returned"), comment = iappro.field("comment");
  sweepTable(iappro, swept, [&](uint8_t* r) {
    // A record already marked as returned also keeps its comment.
    if (readFlag(r, returned)) return false;
    putFlag(r, returned, true);
    putText(r, comment, "Vornled!");
    return true;
  });
  const Field paid = cinstall.field("paid");
  sweepTable(cinstall, swept, [&](uint8_t* r) {
    // Set without a test; a record already in this form is dropped by the comparison in
    // Table::change.
    putFlag(r, paid, true);
    return true;
  });

  // Appended records stay in memory until this loop, so a failure in an earlier phase leaves none
  // of them in the files.
  for (Table* t : {&ijournal, &imerch, &istock, &cjournal, &control, &customer, &repairs, &iappro, &cinstall})
    t->finish(day);
  cjcusnum->sync();
  cjcusnum->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage gives status 2, apart from the 1 of a run that failed.
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_limit merchandise|all DIR BRANCH\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_limit: %s\n", e.what());
    return 1;
  }
}

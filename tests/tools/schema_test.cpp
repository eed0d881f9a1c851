/*
 * Holds the table layouts to what the rest of the program expects of them. Field types and marker
 * texts are compared with the run's catalogue of field uses, and copied fields with the fields
 * they come from. Other tests pin the indexes, the byte offsets and the branch quantity fields, or
 * derive changed layouts and check that the offsets follow. The tests share no state and can run
 * in any order.
 */
#include "tools/lib/talvik_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"

namespace vorn::tools {
namespace {

// The types the utility relies on, table by table: every field of the run's
// catalogue whose type it states.
TEST(TalvikSchema, FieldsHaveTheTypesTheUtilityReads) {
  for (const data::TableUses& t : data::catalogue) {
    for (const data::FieldUse& use : t.fields) {
      if (use.field.type == 0) continue;  // as the field it is copied into or from
      SCOPED_TRACE(std::string(t.table) + "." + std::string(use.field.name));
      EXPECT_EQ(talvikTable(t.table).field(use.field.name).type, use.field.type);
    }
  }
  // The quantity fields get their names by joining in a branch code, so they are checked once for
  // each code.
  for (char b : kBranchCodes) {
    SCOPED_TRACE(data::item::qty.name(std::string(1, b)));
    EXPECT_EQ(talvikTable(data::istock).field(data::item::qty.name(std::string(1, b))).type, data::item::qty.type);
  }
}

// Fields copied from one table into another have the same type and width in both.
TEST(TalvikSchema, CopiedFieldsMatchTheirSource) {
  struct Pair {
    std::string_view fromTable;
    std::string_view from;
    std::string_view toTable;
    std::string_view to;
  };
  std::vector<Pair> pairs = {
      {"customer", "cat", "cjournal", "cat"},  {"customer", "branch", "cjournal", "cbranch"},
      {"customer", "cus", "cjournal", "jcus"}, {"customer", "cus", "repairs", "cus"},
      {"customer", "cus", "iappro", "cus"},    {"customer", "cus", "cinstall", "cus"},
  };
  // The item fields the expense entry copies, from an item and from a stock line.
  for (const data::Copy& copy : data::uses::itemCopies) {
    // Each copied item field is paired twice, because the entry can be made from an item or from a
    // stock line and both must match the journal.
    for (data::Name items : {data::imerch, data::istock})
      pairs.push_back({items, copy.from.name, data::ijournal, copy.to.name});
  }
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.fromTable) + "." + std::string(p.from) + " -> " + std::string(p.toTable) + "." +
                 std::string(p.to));
    const FieldDesc& a = talvikTable(p.fromTable).field(p.from);
    const FieldDesc& b = talvikTable(p.toTable).field(p.to);
    // Type, length and decimals must all agree, so that a copied value fits and is written with
    // the same digits.
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.decimals, b.decimals);
  }
  // The pairs above tie the customer number in the other tables to this one, so five digits here
  // fixes the width of all of them, and with it the width of the STR() index keys.
  const FieldDesc& cus = talvikTable("customer").field("cus");
  EXPECT_EQ(cus.length, 5u);
  EXPECT_EQ(cus.decimals, 0);
}

// Marker values and the numbers written must fit their fields.
TEST(TalvikSchema, MarkersFitTheirFields) {
  // These are lower limits: a wider field is fine, a narrower one could not hold the value whole.
  EXPECT_GE(talvikTable("ijournal").field("slsmn").length, 4u);
  EXPECT_GE(talvikTable("ijournal").field("ref").length, 4u);
  EXPECT_GE(talvikTable("ijournal").field("type").length, 2u);
  EXPECT_GE(talvikTable("cjournal").field("jmethod").length, 12u);
  EXPECT_GE(talvikTable("cjournal").field("jdate").length, 8u);
  EXPECT_GE(talvikTable("iappro").field("comment").length, 8u);
  EXPECT_GE(talvikTable("imerch").field("customer").length, 5u);  // 10000
  EXPECT_GE(talvikTable("repairs").field("inv_no").length, 2u);   // -2
  // Every character marker of the run's catalogue, in full.
  for (const data::TableUses& t : data::catalogue) {
    for (const data::FieldUse& use : t.fields) {
      // An empty text means that the catalogue names no marker for this use.
      if (use.text.empty()) continue;
      SCOPED_TRACE(std::string(t.table) + "." + std::string(use.field.name));
      EXPECT_GE(talvikTable(t.table).field(use.field.name).length, use.text.size());
    }
  }
}

TEST(TalvikSchema, StockHasAQuantityFieldForEveryBranch) {
  const TableSpec& stock = talvikTable("istock");
  ASSERT_EQ(kBranchCodes.size(), 20u);
  for (char b : kBranchCodes) {
    const FieldDesc& f = stock.field(std::string("qty_") + b);
    EXPECT_EQ(f.type, 'N');
    EXPECT_EQ(f.decimals, 0);
  }
  // These letters are not branch codes, so the layout must not carry a quantity field for them.
  for (const char* absent : {"qty_L", "qty_O", "qty_Q"}) EXPECT_FALSE(stock.hasField(absent));
}

TEST(TalvikSchema, IndexesAndTheirKeys) {
  struct Index {
    const char* table;
    const char* name;
    const char* expression;
  } indexes[] = {
      {"isub", "isubcode", "CODE"},       {"cjournal", "cjcusnum", "STR(JCUS)"}, {"repairs", "repcus", "STR(CUS)"},
      {"iappro", "iappro", "STR(CUS)"},   {"cinstall", "cinstall", "STR(CUS)"},
  };
  // The loop below looks only at the indexes listed here. Comparing the totals catches one that
  // the schema has in addition.
  size_t total = 0;
  for (const TableSpec& t : talvikSchema()) total += t.indexes.size();
  EXPECT_EQ(total, std::size(indexes));
  for (const Index& i : indexes) {
    const TableSpec& t = talvikTable(i.table);
    // Must hold before the first index is read.
    ASSERT_EQ(t.indexes.size(), 1u) << i.table;
    EXPECT_EQ(t.indexes[0].name, i.name);
    EXPECT_EQ(t.indexes[0].expression, i.expression);
  }
}

TEST(TalvikSchema, LayoutsAreWellFormed) {
  ASSERT_EQ(talvikSchema().size(), 10u);
  for (const TableSpec& t : talvikSchema()) {
    SCOPED_TRACE(t.name);
    // Byte 0 of a DBF record is the deletion mark, so the first field starts at 1. If it is 5
    // long, the second starts at 6.
    uint32_t offset = 1;
    for (const FieldDesc& f : t.fields) {
      // A DBF header has room for ten characters of a field name and a closing zero byte.
      EXPECT_LE(f.name.size(), 10u) << f.name;
      EXPECT_EQ(f.offset, offset) << f.name;
      // The search has to lead back to this field's own position; with a repeated name it would
      // stop at one of the two for both, and the other would fail.
      EXPECT_EQ(findField(t.fields, f.name), &f - t.fields.data()) << "duplicate " << f.name;
      offset += f.length;
    }
    // After the last field the running offset is the deletion mark plus all the lengths, which is
    // the record length.
    EXPECT_EQ(t.recordLength(), offset);
  }
}

TEST(TalvikSchema, ChangedLayoutsRecomputeOffsets) {
  const TableSpec& journal = talvikTable("cjournal");
  TableSpec noCat = withoutField(journal, "cat");
  EXPECT_FALSE(noCat.hasField("cat"));
  EXPECT_EQ(noCat.recordLength(), journal.recordLength() - journal.field("cat").length);
  // cbranch comes right after cat, so with cat gone it moves to the place where cat began.
  EXPECT_EQ(noCat.field("cbranch").offset, journal.field("cat").offset);

  TableSpec numericCat = withField(journal, FieldDesc{"cat", 'N', 3, 0, 0});
  EXPECT_EQ(numericCat.field("cat").type, 'N');
  // The replaced field keeps its position, and what follows shifts to the new length of 3.
  EXPECT_EQ(numericCat.field("cbranch").offset, journal.field("cat").offset + 3);

  // 300 does not fit in one byte, so this also shows that the length is not cut to 8 bits.
  TableSpec extra = withExtraField(journal, FieldDesc{"memo", 'C', 300, 0, 0});
  EXPECT_EQ(extra.recordLength(), journal.recordLength() + 300);

  // An unknown name is an error; the layout does not come back unchanged.
  EXPECT_THROW(withoutField(journal, "nosuch"), RuntimeError);
  EXPECT_THROW(talvikTable("nosuch"), RuntimeError);
}

}  // namespace
}  // namespace vorn::tools

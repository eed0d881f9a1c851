#include "tools/lib/talvik_schema.h"

#include <gtest/gtest.h>

#include "runtime/error.h"

namespace vorn::tools {
namespace {

struct FieldType {
  const char* table;
  const char* field;
  char type;
};

// The types the utility relies on, table by table.
TEST(TalvikSchema, FieldsHaveTheTypesTheUtilityReads) {
  const FieldType cases[] = {
      {"imerch", "loc", 'C'},        {"imerch", "in_stock", 'L'},   {"imerch", "bin", 'N'},
      {"imerch", "sup_cost", 'N'},   {"imerch", "gold_cost", 'N'},  {"imerch", "diamd_cost", 'N'},
      {"imerch", "other_cost", 'N'}, {"imerch", "mfg_cost", 'N'},   {"imerch", "doll_cost", 'N'},
      {"imerch", "price", 'N'},      {"imerch", "doll_price", 'N'}, {"imerch", "ctdiamond", 'N'},
      {"imerch", "grgold", 'N'},     {"imerch", "customer", 'N'},   {"istock", "on_hand", 'N'},
      {"istock", "in_stock", 'L'},   {"istock", "bin", 'N'},        {"ijournal", "type", 'C'},
      {"ijournal", "cus", 'N'},      {"ijournal", "date", 'D'},     {"ijournal", "value", 'N'},
      {"ijournal", "tt_sale", 'N'},  {"ijournal", "slsmn", 'C'},    {"ijournal", "qty", 'N'},
      {"ijournal", "branch", 'C'},   {"ijournal", "ref", 'C'},      {"ijournal", "ct_dimnd", 'N'},
      {"ijournal", "duty", 'N'},     {"ijournal", "mass", 'N'},     {"cjournal", "jref", 'N'},
      {"cjournal", "jcus", 'N'},     {"cjournal", "jdate", 'C'},    {"cjournal", "slsmn", 'C'},
      {"cjournal", "jpaid", 'N'},    {"cjournal", "jmethod", 'C'},  {"cjournal", "jtype", 'C'},
      {"cjournal", "jbranch", 'C'},  {"cjournal", "cat", 'C'},      {"cjournal", "cbranch", 'C'},
      {"customer", "cus", 'N'},      {"customer", "branch", 'C'},   {"customer", "balance", 'N'},
      {"customer", "bal_30", 'N'},   {"customer", "bal_60", 'N'},   {"customer", "bal_90", 'N'},
      {"customer", "bal_over", 'N'}, {"customer", "cat", 'C'},      {"control", "bal_upto30", 'N'},
      {"control", "bal_upto60", 'N'}, {"control", "bal_upto90", 'N'}, {"control", "bal_over90", 'N'},
      {"control", "bal_total", 'N'}, {"repairs", "cus", 'N'},       {"repairs", "inv_no", 'N'},
      {"iappro", "cus", 'N'},        {"iappro", "returned", 'L'},   {"iappro", "comment", 'C'},
      {"cinstall", "cus", 'N'},      {"cinstall", "paid", 'L'},
  };
  for (const FieldType& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.field);
    EXPECT_EQ(talvikTable(c.table).field(c.field).type, c.type);
  }
}

// Fields copied from one table into another have the same type and width in both.
TEST(TalvikSchema, CopiedFieldsMatchTheirSource) {
  struct Pair {
    const char* fromTable;
    const char* from;
    const char* toTable;
    const char* to;
  } pairs[] = {
      {"imerch", "code", "ijournal", "code"},           {"istock", "code", "ijournal", "code"},
      {"imerch", "consignmnt", "ijournal", "consignmnt"}, {"istock", "consignmnt", "ijournal", "consignmnt"},
      {"imerch", "supplr", "ijournal", "supplier"},     {"istock", "supplr", "ijournal", "supplier"},
      {"customer", "cat", "cjournal", "cat"},           {"customer", "branch", "cjournal", "cbranch"},
      {"customer", "cus", "cjournal", "jcus"},          {"customer", "cus", "repairs", "cus"},
      {"customer", "cus", "iappro", "cus"},             {"customer", "cus", "cinstall", "cus"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.fromTable) + "." + p.from + " -> " + p.toTable + "." + p.to);
    const FieldDesc& a = talvikTable(p.fromTable).field(p.from);
    const FieldDesc& b = talvikTable(p.toTable).field(p.to);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.decimals, b.decimals);
  }
  const FieldDesc& cus = talvikTable("customer").field("cus");
  EXPECT_EQ(cus.length, 5u);
  EXPECT_EQ(cus.decimals, 0);
}

// Marker values and the numbers written must fit their fields.
TEST(TalvikSchema, MarkersFitTheirFields) {
  EXPECT_GE(talvikTable("ijournal").field("slsmn").length, 4u);
  EXPECT_GE(talvikTable("ijournal").field("ref").length, 4u);
  EXPECT_GE(talvikTable("ijournal").field("type").length, 2u);
  EXPECT_GE(talvikTable("cjournal").field("jmethod").length, 12u);
  EXPECT_GE(talvikTable("cjournal").field("jdate").length, 8u);
  EXPECT_GE(talvikTable("iappro").field("comment").length, 8u);
  EXPECT_GE(talvikTable("imerch").field("customer").length, 5u);  // 10000
  EXPECT_GE(talvikTable("repairs").field("inv_no").length, 2u);   // -2
}

TEST(TalvikSchema, StockHasAQuantityFieldForEveryBranch) {
  const TableSpec& stock = talvikTable("istock");
  ASSERT_EQ(kBranchCodes.size(), 20u);
  for (char b : kBranchCodes) {
    const FieldDesc& f = stock.field(std::string("qty_") + b);
    EXPECT_EQ(f.type, 'N');
    EXPECT_EQ(f.decimals, 0);
  }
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
  size_t total = 0;
  for (const TableSpec& t : talvikSchema()) total += t.indexes.size();
  EXPECT_EQ(total, std::size(indexes));
  for (const Index& i : indexes) {
    const TableSpec& t = talvikTable(i.table);
    ASSERT_EQ(t.indexes.size(), 1u) << i.table;
    EXPECT_EQ(t.indexes[0].name, i.name);
    EXPECT_EQ(t.indexes[0].expression, i.expression);
  }
}

TEST(TalvikSchema, LayoutsAreWellFormed) {
  ASSERT_EQ(talvikSchema().size(), 10u);
  for (const TableSpec& t : talvikSchema()) {
    SCOPED_TRACE(t.name);
    uint32_t offset = 1;
    for (const FieldDesc& f : t.fields) {
      EXPECT_LE(f.name.size(), 10u) << f.name;
      EXPECT_EQ(f.offset, offset) << f.name;
      EXPECT_EQ(findField(t.fields, f.name), &f - t.fields.data()) << "duplicate " << f.name;
      offset += f.length;
    }
    EXPECT_EQ(t.recordLength(), offset);
  }
}

TEST(TalvikSchema, ChangedLayoutsRecomputeOffsets) {
  const TableSpec& journal = talvikTable("cjournal");
  TableSpec noCat = withoutField(journal, "cat");
  EXPECT_FALSE(noCat.hasField("cat"));
  EXPECT_EQ(noCat.recordLength(), journal.recordLength() - journal.field("cat").length);
  EXPECT_EQ(noCat.field("cbranch").offset, journal.field("cat").offset);

  TableSpec numericCat = withField(journal, FieldDesc{"cat", 'N', 3, 0, 0});
  EXPECT_EQ(numericCat.field("cat").type, 'N');
  EXPECT_EQ(numericCat.field("cbranch").offset, journal.field("cat").offset + 3);

  TableSpec extra = withExtraField(journal, FieldDesc{"memo", 'C', 300, 0, 0});
  EXPECT_EQ(extra.recordLength(), journal.recordLength() + 300);

  EXPECT_THROW(withoutField(journal, "nosuch"), RuntimeError);
  EXPECT_THROW(talvikTable("nosuch"), RuntimeError);
}

}  // namespace
}  // namespace vorn::tools

// After a whole run of the real binary, other programs' readers see what ours
// sees: Perl's XBase::Index walks every index to the same (key, record) list as
// our tree walk, and python's dbfread reads the journals to the same values.
// Both readers are Debian packages (libdbd-xbase-perl, python3-dbfread); where
// one is absent its test is skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/base/number_format.h"
#include "runtime/base/text.h"
#include "runtime/table/files/ntx_index.h"
#include "tests/support/fixture.h"
#include "tests/support/operator.h"
#include "tests/support/tmux.h"
#include "tools/lib/dbf_files.h"

namespace vorn::test {
namespace {

bool Available(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  ::pclose(pipe);
  return text;
}

// A whole run for branch K with every switch on, answered as an operator would.
void RunBranchK(const DataDir& dir) {
  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(StartFullRun(vorn, "k"));
  ASSERT_TRUE(LeaveReport(vorn));
  ASSERT_EQ(vorn.waitExit(), 0);
}

// Our walk of an index: "key|recno" lines in index order.
std::string OurEntries(const DataDir& dir, const std::string& table, const std::string& index) {
  tools::DbfReader reader(dir.file(table + ".dbf"));
  auto ntx = NtxIndex::open(dir.file(index + ".ntx"), reader.header().fields, table);
  std::ostringstream out;
  for (const NtxIndex::Entry& e : ntx->verify(reader.header().count)) out << e.key << '|' << e.recno << '\n';
  ntx->close();
  return out.str();
}

class IndependentReaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new DataDir;
    dir_->writeSample(1500, 3);
    RunBranchK(*dir_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static DataDir* dir_;
};
DataDir* IndependentReaders::dir_ = nullptr;

TEST_F(IndependentReaders, XBaseIndexWalksEveryIndexAsWeDo) {
  if (!Available("perl -MXBase::Index -e 1")) GTEST_SKIP() << "Perl's XBase::Index (libdbd-xbase-perl) is absent";
  ASSERT_FALSE(HasFatalFailure());
  const std::string walk =
      "perl -MXBase::Index -e '"
      "my $i = XBase::Index->new($ARGV[0], type => \"char\") or die XBase::Index->errstr;"
      "$i->prepare_select; while (my ($k, $r) = $i->fetch) { print \"$k|$r\\n\" }' ";
  const std::vector<std::pair<std::string, std::string>> indexes = {
      {"cjournal", "cjcusnum"}, {"repairs", "repcus"}, {"iappro", "iappro"}, {"cinstall", "cinstall"},
      {"isub", "isubcode"}};
  for (const auto& [table, index] : indexes) {
    SCOPED_TRACE(index);
    const std::string ours = OurEntries(*dir_, table, index);
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(Output(walk + shellQuote(dir_->file(index + ".ntx"))), ours);
  }
}

TEST_F(IndependentReaders, DbfreadReadsTheJournalsAsWeDo) {
  // Debian's python3 module, whichever python3 comes first on the PATH.
  const std::string python = Available("/usr/bin/python3 -c 'import dbfread'") ? "/usr/bin/python3" : "python3";
  if (!Available(python + " -c 'import dbfread'")) GTEST_SKIP() << "python3-dbfread is absent";
  // The header's count, the deleted and live records, then each live entry of
  // this utility: its fields in table order, texts without trailing blanks,
  // numbers with six decimals (a blank number is 0), dates as YYYY-MM-DD.
  const std::string dump = python +
                           " -c 'import sys, datetime, dbfread\n"
                           "t = dbfread.DBF(sys.argv[1], load=False)\n"
                           "def text(f, v):\n"
                           "  if v is None and f.type == \"N\": v = 0.0\n"
                           "  if v is None: return \"None\"\n"
                           "  if isinstance(v, bool): return str(v)\n"
                           "  if isinstance(v, float): return \"%.6f\" % v\n"
                           "  if isinstance(v, int): return \"%d.000000\" % v\n"
                           "  if isinstance(v, datetime.date): return v.isoformat()\n"
                           "  return v.rstrip()\n"
                           "print(t.header.numrecords, len(list(t.deleted)), len(list(t.records)))\n"
                           "for r in t.records:\n"
                           "  if r[\"slsmn\"].strip() == \"VORN\": print(\"|\".join(text(f, v) for f, v in zip(t.fields, r.values())))\n' ";
  for (const std::string table : {"ijournal", "cjournal"}) {
    SCOPED_TRACE(table);
    std::ostringstream ours;
    const std::vector<Record> records = dir_->read(table);
    size_t deleted = 0;
    for (const Record& r : records) deleted += r.deleted;
    ours << records.size() << ' ' << deleted << ' ' << records.size() - deleted << '\n';
    size_t entries = 0;
    for (const Record& r : records) {
      if (r.deleted || TRIM(r.get("slsmn").c()) != "VORN") continue;
      ++entries;
      std::string line;
      for (size_t i = 0; i < r.fields.size(); ++i) {
        const Value& value = r.fields[i].second;
        if (i > 0) line += '|';
        switch (value.type()) {
          case Value::Type::Character: line += TRIM(value.c()); break;
          case Value::Type::Logical: line += value.l() ? "True" : "False"; break;
          case Value::Type::Date: {
            const std::string s = value.d().dtos();
            line += value.d().empty() ? "None" : s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
            break;
          }
          case Value::Type::Number: line += roundedText(value.n(), 6); break;
          default: line += "None";
        }
      }
      ours << line << '\n';
    }
    EXPECT_GT(entries, 0u) << "the run appended entries";
    EXPECT_EQ(Output(dump + shellQuote(dir_->file(std::string(table) + ".dbf"))), ours.str());
  }
}

}  // namespace
}  // namespace vorn::test

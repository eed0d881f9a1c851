// A preview's private copies: tables opened while a preview runs are locked as
// in a real run, read and written through a copy that outlives their close, and
// their files never change; nothing of a copy is left in any directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/table/files/dbf_table.h"
#include "tests/dbf/dbf_fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class PreviewCopiesTest : public test::TableDir, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TableDir::SetUp();
    platform::setMappingAllowedForTests(GetParam());
    writeCustomers("customer.dbf", 6);
  }
  void TearDown() override {
    platform::setMappingAllowedForTests(true);
    TableDir::TearDown();
  }
  // The directory's entries: the copies must never show up among them.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_P(PreviewCopiesTest, ChangesGoToTheCopyAndOutliveACloseButNeverTheFile) {
  const std::vector<uint8_t> original = bytes("customer.dbf");
  const std::vector<std::string> names = entries();
  {
    platform::PreviewCopies preview;
    auto t = DbfTable::open(path("customer.dbf"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mapped(), GetParam());
    std::vector<uint8_t> rec(t->read(2), t->read(2) + t->recordLength());
    rec[0] = '*';
    t->write(2, rec.data());
    t->append(rec.data(), Date::fromYmd(2025, 4, 1));
    t->close(Date::fromYmd(2025, 4, 1));
    EXPECT_EQ(bytes("customer.dbf"), original);
    EXPECT_EQ(entries(), names);

    // A later phase opens the table again and finds the earlier changes.
    auto again = DbfTable::open(path("customer.dbf"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->recordCount(), 7u);
    EXPECT_EQ(again->read(2)[0], '*');
    again->close(Date::fromYmd(2025, 4, 1));
    EXPECT_EQ(preview.copies(), 1u);
  }
  EXPECT_EQ(bytes("customer.dbf"), original);
  EXPECT_EQ(entries(), names);
  // Without a preview the table is its file again.
  auto after = DbfTable::open(path("customer.dbf"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->recordCount(), 6u);
}

TEST_P(PreviewCopiesTest, TheOriginalIsHeldExclusivelyWhileTheCopyIsOpen) {
  platform::PreviewCopies preview;
  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_NE(t, nullptr);
  platform::File other = platform::File::open(path("customer.dbf"), platform::File::Mode::ReadWrite);
  EXPECT_FALSE(other.tryLockExclusive()) << "another program is kept out as in a real run";
  EXPECT_EQ(DbfTable::open(path("customer.dbf")), nullptr);
  t->close(Date::fromYmd(2025, 4, 1));
  EXPECT_TRUE(other.tryLockExclusive()) << "closing lets the original go";
}

// A data file opened for writing but not (yet) diverted to its copy refuses to
// be written while a preview runs.
TEST_P(PreviewCopiesTest, AnUndivertedDataFileRefusesWrites) {
  const std::vector<uint8_t> original = bytes("customer.dbf");
  platform::PreviewCopies preview;
  platform::File file = platform::File::open(path("customer.dbf"), platform::File::Mode::ReadWrite);
  const uint8_t star = '*';
  try {
    file.writeAt(&star, 1, 0);
    ADD_FAILURE() << "the write went through";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.kind, ErrorKind::Io);
    EXPECT_EQ(e.file, "customer.dbf");
  }
  EXPECT_THROW(file.truncate(0), RuntimeError);
  EXPECT_EQ(bytes("customer.dbf"), original);
}

INSTANTIATE_TEST_SUITE_P(Paths, PreviewCopiesTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Mapped" : "Unmapped"; });

}  // namespace
}  // namespace vorn

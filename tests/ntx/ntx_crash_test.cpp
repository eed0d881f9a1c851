// Crash safety: the file after every single write of a change is a valid tree
// holding the entries from before the change or from after it.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/ntx/ntx_support.h"

namespace vorn::ntxtest {
namespace {

constexpr uint32_t kWidth = 100;  // 8 keys a page: splits and merges at every level
using Model = std::set<std::pair<std::string, uint32_t>>;

std::vector<std::pair<std::string, uint32_t>> entriesOf(const Model& m) { return {m.begin(), m.end()}; }

std::vector<std::pair<std::string, uint32_t>> entriesOf(const std::vector<NtxIndex::Entry>& v) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const auto& e : v) out.push_back({e.key, e.recno});
  return out;
}

struct Op {
  bool insert;
  std::string key;
  uint32_t recno;
};

// Inserts that split up to a new root, then removals that borrow, merge and
// shrink the tree to a leaf.
std::vector<Op> opsFor(Model& start, uint32_t& records) {
  std::mt19937 rng(17);
  auto key = [&] { return padded(std::to_string(rng() % 300), kWidth); };
  records = 0;
  for (int i = 0; i < 60; ++i) start.insert({key(), ++records});
  std::vector<Op> ops;
  Model m = start;
  for (int i = 0; i < 260; ++i) {
    Op op{true, key(), ++records};
    m.insert({op.key, op.recno});
    ops.push_back(op);
  }
  std::vector<std::pair<std::string, uint32_t>> all(m.begin(), m.end());
  std::shuffle(all.begin(), all.end(), rng);
  for (auto& [k, r] : all) ops.push_back({false, k, r});
  return ops;
}

void apply(NtxIndex& index, const Op& op) {
  if (op.insert)
    index.insert(op.key, op.recno);
  else
    index.remove(op.key, op.recno);
}

void applyToModel(Model& m, const Op& op) {
  if (op.insert)
    m.insert({op.key, op.recno});
  else
    m.erase({op.key, op.recno});
}

// The index of the model's starting keys, built and opened, and the changes to make to it.
class NtxCrash : public ::testing::Test {
 protected:
  NtxCrash() {
    buildKeys(path, kWidth, entriesOf(model));
    index = NtxIndex::open(path, keyFields(kWidth), {});
  }

  TempDir dir;
  std::string path = dir.file("t.ntx");
  Model model;
  uint32_t records = 0;
  std::vector<Op> ops = opsFor(model, records);
  std::unique_ptr<NtxIndex> index;
};

// Invariant 7 (docs/invariants.md).
TEST_F(NtxCrash, FileAfterEveryWriteIsAValidTreeBeforeOrAfterTheChange) {
  std::string copy = dir.file("crash.ntx");
  std::vector<std::vector<uint8_t>> snapshots;
  ObservedWrites observed([&](const std::string& written) {
    if (written == path) snapshots.push_back(readFile(path));
  });
  size_t writes = 0, multiWrite = 0;
  for (const Op& op : ops) {
    auto before = entriesOf(model);
    applyToModel(model, op);
    auto after = entriesOf(model);
    snapshots.clear();
    apply(*index, op);
    writes += snapshots.size();
    if (snapshots.size() > 2) ++multiWrite;
    for (size_t i = 0; i < snapshots.size(); ++i) {
      writeFile(copy, snapshots[i]);
      auto crashed = NtxIndex::open(copy, keyFields(kWidth), {});
      auto got = entriesOf(crashed->verify(records));
      ASSERT_TRUE(got == before || got == after)
          << (op.insert ? "insert " : "remove ") << op.key.substr(0, 4) << "/" << op.recno << ", after write "
          << i + 1 << " of " << snapshots.size() << ": " << got.size() << " entries, expected " << before.size()
          << " or " << after.size();
      if (i + 1 == snapshots.size()) {
        ASSERT_EQ(got, after);
      }
    }
  }
  EXPECT_GT(multiWrite, 50u);  // splits and merges were among them
  EXPECT_EQ(entriesOf(index->verify(records)), entriesOf(model));
  EXPECT_EQ(index->first(), 0u);
}

// A write that fails part way (a full disk) leaves a valid tree; the same change
// made again then completes it.
// Invariant 7 (docs/invariants.md).
TEST_F(NtxCrash, FailedWriteLeavesAValidTreeAndTheChangeCanBeRepeated) {
  size_t failAt = 0, count = 0;
  ObservedWrites observed([&](const std::string& written) {
    if (written == path && ++count == failAt) throw RuntimeError(ErrorKind::Io, "disk full");
  });
  for (size_t n = 0; n < ops.size(); ++n) {
    const Op& op = ops[n];
    auto before = entriesOf(model);
    applyToModel(model, op);
    auto after = entriesOf(model);
    count = 0;
    failAt = 1 + n % 7;
    bool failed = false;
    try {
      apply(*index, op);
    } catch (const RuntimeError& e) {
      ASSERT_EQ(e.kind, ErrorKind::Io);
      failed = true;
    }
    failAt = 0;
    auto got = entriesOf(index->verify(records));
    ASSERT_TRUE(got == before || got == after) << "op " << n;
    if (failed) apply(*index, op);
    ASSERT_EQ(entriesOf(index->verify(records)), after) << "op " << n;
  }
}

}  // namespace
}  // namespace vorn::ntxtest

// A table past 4 GB in the 32-bit build: record offsets and file sizes are
// 64-bit all the way from the table engine to ReadFile and WriteFile. The
// file is sparse, so only the bytes written take disk space.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <string>

#include "dbf/dbf_fixture.h"
#include "runtime/platform/file.h"
#include "runtime/table/cursor/work_areas.h"
#include "tests/support/fake_clock.h"

namespace vorn {
namespace {

using platform::File;

class LargeTableTest : public test::TableDir {};

// Makes the file sparse; false when the file system cannot.
bool makeSparse(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  return ok;
}

TEST_F(LargeTableTest, ARecordPastFourGigabytesIsReadAndWritten) {
  constexpr uint32_t kLength = 251;           // deletion flag and one C(250) field
  constexpr uint32_t kCount = 20'000'000;     // 5 GB of records
  {
    DbfWriter w(path("big.dbf"), {{"code", 'C', 250}});
    w.finish();
  }
  if (!makeSparse(path("big.dbf"))) GTEST_SKIP() << "the file system has no sparse files";

  // The header's count, then the last record and the end byte, far out.
  File file = File::open(path("big.dbf"), File::Mode::ReadWrite);
  uint8_t head[32];
  ASSERT_EQ(file.readAt(head, sizeof head, 0), sizeof head);
  const uint64_t headerLength = head[8] | head[9] << 8;
  const uint8_t count[4] = {kCount & 0xFF, kCount >> 8 & 0xFF, kCount >> 16 & 0xFF, kCount >> 24};
  file.writeAt(count, 4, 4);
  const uint64_t last = headerLength + uint64_t{kCount - 1} * kLength;
  ASSERT_GT(last, uint64_t{1} << 32);
  std::string record(kLength, ' ');
  record.replace(1, 4, "LAST");
  record += '\x1A';
  file.writeAt(record.data(), record.size(), last);
  EXPECT_EQ(file.size(), last + kLength + 1);
  file.close();

  Settings settings;
  FakeClock clock{Date::fromYmd(2024, 5, 17)};
  WorkAreas areas{settings, clock};
  areas.select(1);
  ASSERT_TRUE(areas.use(path("big"), ""));
  WorkArea& a = areas.current();
  a.goTo(kCount);
  EXPECT_EQ(a.get(a.fieldIndex("code")).c().substr(0, 4), "LAST");
  a.put(a.fieldIndex("code"), Value("CHANGED"));
  areas.closeAll(false);

  file = File::open(path("big.dbf"), File::Mode::ReadOnly);
  char back[8] = {};
  ASSERT_EQ(file.readAt(back, 7, last + 1), 7u);
  EXPECT_EQ(std::string(back, 7), "CHANGED");
  EXPECT_EQ(file.size(), last + kLength + 1) << "nothing appended, nothing cut";
}

}  // namespace
}  // namespace vorn

// The NTX reader over any bytes: the header and key expression, the walk of
// the whole tree, the cursor, a seek, and an insert and a remove (which must
// refuse a damaged tree rather than make it worse or read past a page).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "runtime/base/error.h"
#include "runtime/table/format/field.h"
#include "runtime/table/files/ntx_index.h"

using namespace vorn;

namespace {

// The fields the Talvik indexes use: cus, code, jcus and a date.
const std::vector<FieldDesc>& fields() {
  static const std::vector<FieldDesc> f{{"CUS", 'N', 5, 0, 1},   {"CODE", 'C', 10, 0, 6},  {"JCUS", 'N', 6, 0, 16},
                                        {"DATE", 'D', 8, 0, 22}, {"NAME", 'C', 20, 0, 30}, {"BAL", 'N', 10, 2, 50}};
  return f;
}

constexpr uint32_t kRecords = 5000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::writeScratch("fuzz.ntx", data, size);
  try {
    std::unique_ptr<NtxIndex> index = NtxIndex::open(path, fields(), "");
    try {
      index->verify(kRecords);
    } catch (const RuntimeError&) {
    }
    try {
      int steps = 0;
      for (uint32_t r = index->first(); r != 0 && steps < 20000; r = index->next()) ++steps;
    } catch (const RuntimeError&) {
    }
    try {
      index->seek("   12");
      index->insert("   12", kRecords + 1);
      index->remove("   12", kRecords + 1);
    } catch (const RuntimeError&) {
    }
    index->close();
  } catch (const RuntimeError&) {
  }
  return 0;
}

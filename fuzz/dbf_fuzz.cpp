// The DBF header and record reader over any bytes: the header checks, every
// record read and every field decoded, one record written back unchanged and
// one appended. Refusals are RuntimeErrors; anything else is a finding.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "runtime/base/error.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/files/dbf_table.h"
#include "runtime/table/format/field.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    DbfHeader::parse(std::vector<uint8_t>(data, data + size), size, "fuzz.dbf");
  } catch (const RuntimeError&) {
  }
  const std::string path = fuzz::writeScratch("fuzz.dbf", data, size);
  try {
    std::unique_ptr<DbfTable> table = DbfTable::open(path);
    if (!table) return 0;
    const uint32_t count = table->recordCount() < 4000 ? table->recordCount() : 4000;
    for (uint32_t r = 1; r <= count; ++r) {
      const uint8_t* record = table->read(r);
      for (const FieldDesc& f : table->fields()) {
        try {
          (void)decodeField(f, record);
        } catch (const RuntimeError&) {
        }
      }
    }
    if (table->recordCount() > 0) {
      std::vector<uint8_t> first(table->read(1), table->read(1) + table->recordLength());
      table->write(1, first.data());
      table->append(first.data(), Date::fromYmd(2025, 4, 1));
    }
    table->close(Date::fromYmd(2025, 4, 1));
  } catch (const RuntimeError&) {
  }
  return 0;
}

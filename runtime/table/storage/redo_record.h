// The records of the redo file (vorn.redo), encoded and decoded in one place.
//
// The file is a sequence of records, each framed alike:
//
//   offset  size  what
//        0     8  "VORNREDO"
//        8     4  payload length P
//       12     4  CRC-32 of the payload
//       16     P  payload, its first byte the record's kind
//
// The first record of a file is the run's ('R'); every other is a batch ('B').
// A run record (RunRecord, run_record.h):
//
//        1  'R'
//        1  the format's version (3)
//        4  the file's number in the run (1, then one more each time the file is
//           made anew after the one before was let go at its limit)
//       32  the run's id, hex digits
//        8  when the run started, seconds since 1970
//    2 + L  the data directory's absolute path
//        8  its device, 8 its inode (0: unknown)
//    2 + L  the run's answers, as the operator reads them
//    2 + L  the backup's directory (empty: none made)
//        2  number of backed-up files, then each: 1 + L name, 8 size, 4 CRC-32
//
// A batch record:
//
//        1  'B'
//        4  the batch's number in the run
//    2 + L  the run's totals after the batch (the program's own text)
//        2  number of files F, then F times:
//             1 + L  the file's name ("imerch.dbf")
//                 8  its size before the batch
//                 8  its size after the batch
//                 4  number of changes C, then C times, in the file's order:
//                      V  the offset, less the end of the file's change before
//                         (its offset plus N; 0 for the first)
//                      V  length N
//                      V  N - M, M being the length of what the file held there
//                         before (the part of the N bytes inside its size
//                         before), M <= N
//                      N  the bytes after the batch
//                      M  the bytes before it
//
// A change is the bytes of one run a record changes, or of a stretch appended.
// V: an unsigned number in 7-bit groups, lowest first, each byte's high bit set
// when more follow (1 byte below 128). All other integers little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/table/storage/run_record.h"

namespace vorn {

inline constexpr char kRedoMagic[8] = {'V', 'O', 'R', 'N', 'R', 'E', 'D', 'O'};
inline constexpr size_t kRedoFrame = 16;     // magic, length, CRC
inline constexpr uint8_t kRedoVersion = 3;
inline constexpr uint8_t kRunKind = 'R';
inline constexpr uint8_t kBatchKind = 'B';

struct RedoChange {
  uint64_t offset = 0;
  std::vector<uint8_t> after;   // what the place holds after the batch
  std::vector<uint8_t> before;  // what it held before, as far as the file reached
};
struct RedoFileChanges {
  std::string name;
  uint64_t sizeBefore = 0;
  uint64_t sizeAfter = 0;
  std::vector<RedoChange> changes;
};
struct RedoBatch {
  uint32_t number = 0;
  std::string totals;
  std::vector<RedoFileChanges> files;
};

// The run record, framed. `generation`: the file's number in the run.
std::vector<uint8_t> encodeRunRecord(const RunRecord& run, uint32_t generation);

// A batch record is encoded as it is gathered, straight into the record's bytes.
class BatchEncoder {
 public:
  BatchEncoder(std::vector<uint8_t>& out, uint32_t number, const std::string& totals);
  void file(const std::string& name, uint64_t sizeBefore, uint64_t sizeAfter);
  // One change of the current file, after the one before. A change that goes on
  // where the one before ends, with no bytes before it (an append), joins it
  // when that one's bytes all lay inside the file or none did. The bytes must
  // stay where they are until the next file() or finish().
  void change(uint64_t offset, const uint8_t* after, const uint8_t* before, size_t n, size_t m);
  // Frames the record (the length and the CRC).
  void finish();

 private:
  struct Piece {
    const uint8_t* p;
    size_t n;
  };
  void u8(uint8_t v) { out_.push_back(v); }
  void put(uint64_t v, int n);
  void varint(uint64_t v);
  void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  void endChange();  // encodes the change gathered so far
  std::vector<uint8_t>& out_;
  size_t fileCountAt_ = 0, changeCountAt_ = 0;
  uint16_t files_ = 0;
  uint32_t changes_ = 0;
  // The change being gathered: its offset, its bytes after and before.
  uint64_t offset_ = 0;
  size_t n_ = 0, m_ = 0;
  std::vector<Piece> after_, before_;
  uint64_t lastEnd_ = 0;  // where the file's change before the gathered one ends
};

// The records of a redo file's bytes, decoded.
struct RedoContents {
  std::optional<RunRecord> run;
  uint32_t generation = 0;
  uint8_t version = 0;   // of the first record; not kRedoVersion: an earlier vorn's file
  std::vector<RedoBatch> batches;
  // Where the last whole record ends; bytes after it are the tail.
  size_t wholeEnd = 0;
  bool tail = false;           // bytes after the last whole record
  bool damagedInside = false;  // a bad record with a whole record after it
  // What could be read of the tail's batch, cut short or damaged: its files and
  // whole changes as far as they go (a hint, never written).
  std::optional<RedoBatch> tailBatch;
};
RedoContents decodeRedoFile(const std::vector<uint8_t>& bytes);

}  // namespace vorn

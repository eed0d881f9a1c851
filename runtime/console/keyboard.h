// The type-ahead buffer and LASTKEY(). Keys typed while the program works wait
// in the terminal until the next poll brings them here, in order; keys beyond
// the buffer's size (SET(14)) are dropped. A poll of the terminal is made at
// most once a millisecond, so a record loop that calls INKEY() for every record
// costs a look at the buffer, the termination requests and the clock's counter
// (runtime/base/clock.h), no system call and no call out of line.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <optional>

#include "runtime/base/clock.h"
#include "runtime/platform/signals.h"

namespace vorn {

class Backend;
struct Settings;

class Keyboard {
 public:
  Keyboard(Backend& backend, Clock& clock, Settings& settings);

  // INKEY(): the next key of the buffer, 0 when there is none. Never waits.
  // After a termination request (platform/signals.h) it gives Escape, so that a
  // record loop ends between two records as after the operator's Escape. A key
  // in the buffer, or a termination request, is given at the first call after
  // it came: the record loop sees it before its next record.
  int inkey() {
    if (platform::terminationRequests() == 0 && buffer_.empty() && polled_ &&
        clock_.monotonicMs() - lastPollMs_ < kPollIntervalMs)
      return 0;
    return takeKey();
  }
  // The next key for a read or a dialog: from the buffer, else waits for one.
  // `setsLastKey` false: an alert, which leaves LASTKEY() alone.
  // A termination request that INKEY() has not passed on as Escape (the program
  // is not in a record loop) ends the program here: ProgramExit, status 2. One it
  // has passed on lets the interrupted run show its alert and report: the waits
  // go on as usual while the terminal is there, and answer Escape at once when
  // the terminal is gone.
  int next(bool setsLastKey);
  // True when the key the last next() gave was not typed but answered for a
  // terminal that is gone (Escape): a wait that takes only certain keys ends then.
  bool answeredForTheTerminal() const { return answered_; }
  int lastKey() const { return lastKey_; }

  // Brings the keys waiting in the terminal into the buffer (throttled unless forced).
  void poll(bool force = false);
  // SET(14): a new size empties the buffer.
  void resize(int size);
  size_t buffered() const { return buffer_.size(); }

 private:
  static constexpr int64_t kPollIntervalMs = 1;
  // inkey() when there may be something to give: a termination request, a key
  // in the buffer, or a poll that is due.
  int takeKey();
  // Adds one key from the backend: the cancel key ends the program or is dropped.
  void accept(int key);
  // Filters one key from the backend before use; false: the key is dropped.
  bool admit(int key);
  // What a wait does about termination requests: nullopt, wait for a key; else
  // the key to answer at once. Throws ProgramExit when the program must end now.
  std::optional<int> interruption() const;

  Backend& backend_;
  Clock& clock_;
  Settings& settings_;
  std::deque<int> buffer_;
  int lastKey_ = 0;
  int requestsPassedOn_ = 0;  // termination requests inkey() has given as Escape
  int64_t lastPollMs_ = 0;
  bool polled_ = false;
  bool answered_ = false;
};

}  // namespace vorn

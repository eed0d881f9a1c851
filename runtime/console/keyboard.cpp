/*
 * Hands keys from the backend to the program by two routes. Polling filters them into the buffer,
 * from which takeKey() gives them out in order; waiting empties that same buffer first and only
 * then blocks on the backend. The routes share requestsPassedOn_: takeKey() records the
 * termination requests it answered, and interruption() throws only when the count has grown beyond
 * that.
 */
#include "runtime/console/keyboard.h"

#include <algorithm>

#include "runtime/base/clock.h"
#include "runtime/base/error.h"
#include "runtime/base/exit_status.h"
#include "runtime/base/keys.h"
#include "runtime/base/settings.h"
#include "runtime/console/backend.h"
#include "runtime/platform/signals.h"

namespace vorn {

namespace {
constexpr int kMaxTypeahead = 4096;
}  // namespace

Keyboard::Keyboard(Backend& backend, Clock& clock, Settings& settings)
    : backend_(backend), clock_(clock), settings_(settings) {}

bool Keyboard::admit(int key) {
  if (key != kCancelKey) return true;
  // The program-cancel key: ends the program at once unless SETCANCEL(.F.).
  if (settings_.cancelKey) throw ProgramExit{kExitStopped};
  return false;
}

void Keyboard::accept(int key) {
  if (!admit(key)) return;
  // A setting of -5 counts as 0, which drops every polled key; 10000 counts as 4096.
  const size_t size = static_cast<size_t>(std::clamp(settings_.typeahead, 0, kMaxTypeahead));
  if (buffer_.size() < size) buffer_.push_back(key);
}

void Keyboard::poll(bool force) {
  const int64_t now = clock_.monotonicMs();
  // With the last poll at 500 ms, a call at 500 returns and one at 501 polls.
  if (!force && polled_ && now - lastPollMs_ < kPollIntervalMs) return;
  polled_ = true;
  lastPollMs_ = now;
  for (int key : backend_.pollKeys()) accept(key);
}

std::optional<int> Keyboard::interruption() const {
  const int requests = platform::terminationRequests();
  if (requests == 0) return std::nullopt;
  // After one request passed on as Escape, 1 > 1 is false and waits continue; a second request
  // ends the program.
  if (requests > requestsPassedOn_) throw ProgramExit{kExitStopped};
  if (platform::terminalGone()) return K_ESC;
  return std::nullopt;
}

int Keyboard::takeKey() {
  if (const int requests = platform::terminationRequests(); requests > 0) {
    requestsPassedOn_ = requests;
    lastKey_ = K_ESC;
    return K_ESC;
  }
  poll();
  // An empty buffer leaves lastKey_ as it was.
  if (buffer_.empty()) return 0;
  lastKey_ = buffer_.front();
  buffer_.pop_front();
  return lastKey_;
}

int Keyboard::next(bool setsLastKey) {
  int key = 0;
  answered_ = false;
  if (std::optional<int> answer = interruption()) {
    key = *answer;
    answered_ = true;
  } else if (!buffer_.empty()) {
    key = buffer_.front();
    buffer_.pop_front();
  } else {
    for (;;) {
      key = backend_.waitKey();
      if (key == kWaitInterrupted) {
        if (std::optional<int> answer = interruption()) {
          key = *answer;
          answered_ = true;
          break;
        }
        continue;
      }
      // A key taken here bypasses the buffer, so waits work even with a type-ahead of 0.
      if (admit(key)) break;
    }
  }
  if (setsLastKey) lastKey_ = key;
  return key;
}

void Keyboard::resize(int size) {
  settings_.typeahead = std::clamp(size, 0, kMaxTypeahead);
  buffer_.clear();
}

}  // namespace vorn

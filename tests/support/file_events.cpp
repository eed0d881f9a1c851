/*
 * Turns two Linux notification interfaces into waits with a deadline. Both classes read batches of
 * raw events from a descriptor and share one polling helper, which measures against a fixed end
 * time. DirectoryEvents has to exist before the activity it is to see, since inotify reports only
 * what happens once the watch is added. OpenHold keeps openers blocked in the kernel until it
 * answers them or closes its group.
 */
#include "tests/support/file_events.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vorn::test {

namespace {

// Waits until `fd` has something to read or `end` has passed; false then.
bool readable(int fd, std::chrono::steady_clock::time_point end) {
  for (;;) {
    // Recomputed on every turn, so a signal that interrupts poll() does not lengthen the wait. The
    // cast rounds down: with 0.6 ms left the count is 0 and the wait ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

DirectoryEvents::DirectoryEvents(const std::string& dir) {
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY) < 0) {
    // The text is taken before close(), which may overwrite errno. The destructor does not run
    // after a throwing constructor, so the descriptor is closed here.
    const std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot watch " + dir + ": " + why);
  }
}

DirectoryEvents::~DirectoryEvents() { ::close(fd_); }

bool DirectoryEvents::waitForSequence(const std::vector<FileEvent>& steps, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  size_t next = 0;
  alignas(inotify_event) std::array<char, 16384> buffer{};
  while (next < steps.size()) {
    if (!readable(fd_, end)) return false;
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n <= 0) continue;
    // One read can return several events of different lengths. Each step skips the header plus the
    // name field, whose len includes its padding. The position in steps carries over from one
    // batch to the next.
    for (ssize_t at = 0; at < n && next < steps.size();) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      // A file renamed into the directory (IN_MOVED_TO) counts as Created, just like a new one.
      const FileEvent::Kind kind = (event->mask & IN_MODIFY) != 0 ? FileEvent::Written : FileEvent::Created;
      if (steps[next].name == event->name && steps[next].kind == kind) ++next;
    }
  }
  return true;
}

OpenHold::OpenHold(const std::string& path) {
  // Permission events need a content class group; a plain notification group cannot hold an open.
  fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (fd_ < 0 || ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    release();
    throw std::runtime_error("cannot hold the opens of " + path + ": " + why);
  }
}

OpenHold::~OpenHold() { release(); }

bool OpenHold::available() {
  const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Closing the group lets every open it still holds go on.
void OpenHold::release() {
  if (fd_ >= 0) ::close(fd_);
  // The reset makes a second release() harmless and lets a later wait return false at once.
  fd_ = -1;
}

bool OpenHold::atTheFirstOpen(const std::function<void()>& act, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  alignas(fanotify_event_metadata) std::array<char, 4096> buffer{};
  ssize_t n = 0;
  while (fd_ >= 0 && n <= 0) {
    if (!readable(fd_, end)) return false;
    n = ::read(fd_, buffer.data(), buffer.size());
  }
  if (n <= 0) return false;
  // No answer has been written yet, so the opener is still blocked inside its open. For the same
  // reason act must not open the held file itself: that open would wait for an answer too.
  act();
  for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer.data()); FAN_EVENT_OK(event, n);
       event = FAN_EVENT_NEXT(event, n)) {
    // An event without a descriptor, such as a queue overflow, has no open to answer.
    if (event->fd < 0) continue;
    const fanotify_response allow{event->fd, FAN_ALLOW};
    (void)!::write(fd_, &allow, sizeof allow);
    ::close(event->fd);
  }
  release();
  return true;
}

}  // namespace vorn::test

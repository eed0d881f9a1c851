// What a program does to the files of a directory, seen from outside it, for
// tests that act at a moment of a run of a program they cannot trace (vorn.exe
// under wine): the creations and writes in order (inotify), and the first open
// of a file held until the test has acted (a fanotify permission event). Linux
// only.
//
//   DirectoryEvents events(dir.path());
//   ... start the run ...
//   ASSERT_TRUE(events.waitForSequence({{"vorn.redo", FileEvent::Created}, {"vorn.redo", FileEvent::Written}}));
//
//   OpenHold hold(dir.file("isub.dbf"));
//   ... start the run ...
//   ASSERT_TRUE(hold.atTheFirstOpen([&] { /* the opener waits meanwhile */ }));
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vorn::test {

struct FileEvent {
  enum Kind { Created, Written };
  std::string name;  // a file directly in the directory
  Kind kind = Written;
};

// The creations and writes of files directly in a directory, from the moment
// the object is made on.
class DirectoryEvents {
 public:
  // Throws std::runtime_error when the directory cannot be watched.
  explicit DirectoryEvents(const std::string& dir);
  ~DirectoryEvents();
  DirectoryEvents(const DirectoryEvents&) = delete;
  DirectoryEvents& operator=(const DirectoryEvents&) = delete;

  // Waits until the events of `steps` have happened in that order (other events
  // between them, and events seen by an earlier wait, do not count); false
  // after the timeout.
  bool waitForSequence(const std::vector<FileEvent>& steps,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  int fd_ = -1;
};

// Holds the first open of a file, by whatever process makes it, while the
// test acts; every open after it goes through.
class OpenHold {
 public:
  // Throws std::runtime_error when opens of the file cannot be held here.
  explicit OpenHold(const std::string& path);
  // Whether opens can be held here at all (fanotify needs the administrator's
  // capability): the tests that need it skip where it is not.
  static bool available();
  ~OpenHold();
  OpenHold(const OpenHold&) = delete;
  OpenHold& operator=(const OpenHold&) = delete;

  // Waits for the first open of the file and runs `act` while that open waits;
  // then lets it, and every later one, go on. False (act not run) when no open
  // came within the timeout.
  bool atTheFirstOpen(const std::function<void()>& act, std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void release();
  int fd_ = -1;
};

}  // namespace vorn::test

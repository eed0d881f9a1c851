// Child processes for the Windows suite: a program started with its standard
// streams on pipes, found beside the test binary.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <string>

namespace vorn::test {

// The directory of the running test binary, with a trailing backslash.
std::string binaryDirectory();

class ChildProcess {
 public:
  // Starts `program` (a path) with `arguments` in `workingDirectory` (empty: this one's).
  ChildProcess(const std::string& program, const std::string& arguments, const std::string& workingDirectory = {});
  ~ChildProcess();  // ends the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  DWORD id() const { return info_.dwProcessId; }
  // Reads the child's output until `text` has come (true) or the time is up or the output ends (false).
  bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
  const std::string& output() const { return output_; }
  // Closes the child's standard input.
  void closeInput();
  // Waits for the child to end; its exit status, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Everything the child wrote, once it has ended.
  std::string readRest();

 private:
  PROCESS_INFORMATION info_{};
  HANDLE input_ = nullptr;
  HANDLE output_pipe_ = nullptr;
  std::string output_;
};

}  // namespace vorn::test

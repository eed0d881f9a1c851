/*
 * Starts a program with its standard streams on two pipes and lets a test drive it. Output gathers
 * in one string that both waitForOutput and readRest append to, so what one has read is still
 * there for the other. A test can wait for a text, close the child's input to let it end, then
 * take its status and the rest of its output.
 */
#include "windows/process.h"

#include <stdexcept>
#include <thread>

namespace vorn::test {

std::string binaryDirectory() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  // The separator stays: "C:\b\tests.exe" is cut after index 4 and gives "C:\b\". A path without a
  // separator gives an empty string.
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

ChildProcess::ChildProcess(const std::string& program, const std::string& arguments,
                           const std::string& workingDirectory) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  if (!CreatePipe(&childIn, &input_, &inherit, 0) || !CreatePipe(&output_pipe_, &childOut, &inherit, 0))
    throw std::runtime_error("no pipe");
  // The parent's ends must not pass to the child: a child holding the write end of its own input
  // would never see that input end.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_pipe_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = childOut;
  // The arguments go in as they are, so the caller quotes paths with blanks itself.
  std::string line = "\"" + program + "\" " + arguments;
  const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                                      &startup, &info_);
  // The parent drops its copies of the child's ends; otherwise the output pipe would stay open
  // after the child's exit and readRest would wait forever.
  CloseHandle(childIn);
  CloseHandle(childOut);
  if (!started) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
  if (info_.hProcess) {
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
  }
  closeInput();
  if (output_pipe_) CloseHandle(output_pipe_);
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    DWORD available = 0;
    // Peeking does not block, while ReadFile on an empty pipe would, past the limit.
    if (!PeekNamedPipe(output_pipe_, nullptr, 0, nullptr, &available, nullptr)) return false;  // it ended
    if (available == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(output_pipe_, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) return false;
    output_.append(buffer, got);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (input_) {
    CloseHandle(input_);
    input_ = nullptr;
  }
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
  DWORD status = 0;
  GetExitCodeProcess(info_.hProcess, &status);
  return static_cast<int>(status);
}

std::string ChildProcess::readRest() {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output_pipe_, buffer, sizeof buffer, &got, nullptr) && got > 0) output_.append(buffer, got);
  return output_;
}

}  // namespace vorn::test

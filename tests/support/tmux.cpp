/*
 * Drives tmux by building shell command lines and running them with std::system, so text from
 * callers passes through shellQuote first. The constructor claims a fresh temporary directory,
 * whose name also serves as the server's socket name, and starts the program there inside a
 * wrapping shell. The screen comes back through a capture file, the exit status through a file
 * that the wrapping shell writes. Both waits poll these sources until their deadline.
 */
#include "tests/support/tmux.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace vorn::test {

namespace {

constexpr std::chrono::milliseconds kPoll{40};
constexpr const char* kSession = "t";

}  // namespace

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Empty text gives '', still one argument.
std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

TmuxSession::TmuxSession(const std::string& command, const std::string& dir, int cols, int rows)
    : cols_(cols), rows_(rows) {
  std::random_device device;
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    std::string name = "vorn-tmux-" + std::to_string(device()) + "-" + std::to_string(attempt);
    // create_directory returns false when the directory is already there, so a name in use leads
    // to another attempt and no two sessions share a socket.
    if (fs::create_directory(base / name)) {
      socket_ = name;
      work_ = (base / name).string();
      break;
    }
  }
  statusFile_ = work_ + "/status";
  // The shell stays after the program so that its last screen can still be read;
  // the status goes to a file, not to the screen.
  const std::string script =
      command + "; echo EXIT:$? > " + shellQuote(statusFile_) + "; exec sleep 86400";
  // The script is quoted a second time as a whole: the outer shell hands it to tmux as one
  // argument, and $? is expanded only by the shell inside the session.
  const std::string args = "new-session -d -s " + std::string(kSession) + " -x " + std::to_string(cols) + " -y " +
                           std::to_string(rows) + " -c " + shellQuote(dir) + " " + shellQuote(script);
  if (tmux(args) != 0) {
    // The destructor does not run for an object whose constructor throws, so the directory is
    // removed here. The error code keeps a failed removal from replacing the exception below.
    std::error_code ec;
    fs::remove_all(work_, ec);
    throw std::runtime_error("tmux could not start: " + command);
  }
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::error_code ec;
  fs::remove_all(work_, ec);
}

int TmuxSession::tmux(const std::string& arguments, const std::string& outputFile) const {
  // `arguments` is shell text already, quoted by the caller where needed. The empty configuration
  // keeps the user's own tmux settings out of the tests.
  std::string line = "tmux -f /dev/null -L " + shellQuote(socket_) + " " + arguments;
  line += outputFile.empty() ? " >/dev/null 2>&1" : " >" + shellQuote(outputFile) + " 2>/dev/null";
  return std::system(line.c_str());
}

void TmuxSession::sendKeys(std::initializer_list<std::string_view> keys) {
  std::string args = std::string("send-keys -t ") + kSession;
  for (std::string_view key : keys) args += " " + shellQuote(key);
  tmux(args);
}

void TmuxSession::sendBytes(std::string_view hex) {
  std::string args = std::string("send-keys -t ") + kSession + " -H";
  // Digits are taken in pairs, so "1b5b317e" is sent as 1b 5b 31 7e; an odd last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) args += " " + std::string(hex.substr(i, 2));
  tmux(args);
}

void TmuxSession::type(std::string_view text) {
  if (text.empty()) return;
  // With -l tmux takes no key names: "Enter" types five letters.
  tmux(std::string("send-keys -t ") + kSession + " -l " + shellQuote(text));
}

std::vector<std::string> TmuxSession::screen() const {
  const std::string capture = work_ + "/screen";
  tmux(std::string("capture-pane -p -t ") + kSession, capture);
  std::vector<std::string> rows;
  std::istringstream in(fileText(capture));
  std::string line;
  while (static_cast<int>(rows.size()) < rows_ && std::getline(in, line)) {
    // The capture comes without trailing blanks, so short rows are filled up to the width, and
    // rows the capture lacks are added blank below.
    if (static_cast<int>(line.size()) < cols_) line.append(static_cast<size_t>(cols_) - line.size(), ' ');
    rows.push_back(line);
  }
  while (static_cast<int>(rows.size()) < rows_) rows.emplace_back(static_cast<size_t>(cols_), ' ');
  return rows;
}

std::string TmuxSession::screenText() const {
  std::string text;
  for (const std::string& row : screen()) text += row + "\n";
  return text;
}

bool TmuxSession::waitFor(std::string_view text, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The screen is looked at before the clock, so even a zero timeout gets one look. Rows are
    // separated by newlines, so a text wrapped over two rows is not found.
    if (screenText().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

std::optional<int> TmuxSession::exitStatus() const {
  const std::string status = fileText(statusFile_);
  const size_t at = status.find("EXIT:");
  // The newline shows that the status is written completely; without it, part of a number could be
  // taken for the whole.
  if (at == std::string::npos || status.find('\n', at) == std::string::npos) return std::nullopt;
  return std::atoi(status.c_str() + at + 5);
}

std::optional<int> TmuxSession::waitExit(std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = exitStatus()) return status;
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace vorn::test

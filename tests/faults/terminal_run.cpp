#include "tests/faults/terminal_run.h"

#include "tests/support/syscall_hold.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace vorn::test {

VornOnTerminal::VornOnTerminal(const DataDir& dir, const std::string& args, const std::string& env) {
  std::random_device device;
  for (int attempt = 0;; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("vorn-fault-" + std::to_string(device()) + "-" + std::to_string(attempt));
    // False means the name is already taken, so another is drawn; other failures throw.
    if (fs::create_directory(p)) {
      work_ = p.string();
      break;
    }
  }
  // The inner shell's pid is the program's once it execs; the outer shell then
  // records the terminal's settings and hands the program's status on.
  const std::string inner = "echo $$ > " + shellQuote(work_ + "/pid") + "; exec " +
                            (env.empty() ? std::string() : "env " + env + " ") + shellQuote(VORN_BINARY) +
                            (args.empty() ? std::string() : " " + args);
  // The status is saved in s before stty replaces $?, and (exit $s) restores it as the command's
  // own.
  const std::string command = "sh -c " + shellQuote(inner) + "; s=$?; stty -a > " + shellQuote(work_ + "/stty") +
                              " 2>&1; (exit $s)";
  session_ = std::make_unique<TmuxSession>(command, dir.path());
}

VornOnTerminal::~VornOnTerminal() {
  session_.reset();
  std::error_code ec;
  fs::remove_all(work_, ec);
}

int VornOnTerminal::pid() {
  for (int i = 0; pid_ == 0 && i < 500; ++i) {
    const std::string text = fileText(work_ + "/pid");
    // The newline shows that echo's line is complete; otherwise the file is read again, for about
    // 5 seconds, after which 0 is returned.
    if (!text.empty() && text.back() == '\n') {
      pid_ = std::atoi(text.c_str());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return pid_;
}

void VornOnTerminal::signal(int signo) {
  // kill with pid 0 would signal the test's own process group.
  if (const int p = pid(); p > 0) ::kill(p, signo);
}

bool VornOnTerminal::reachConfirmationOfK() {
  if (!session_->waitFor(kModePrompt)) return false;
  session_->sendKeys({"Enter"});
  if (!session_->waitFor("This WAS a donor branch")) return false;
  session_->type("k");
  session_->sendKeys({"PageDown"});
  return session_->waitFor("All right to proceed?");
}

bool VornOnTerminal::startRemovalOfK() {
  if (!reachConfirmationOfK()) return false;
  session_->type("Y");
  return true;
}

bool VornOnTerminal::startRemovalOfKInTheWriteOff(const DataDir& dir, const std::function<void()>& inTheWriteOff) {
  if (!reachConfirmationOfK()) return false;
  // The hold is set up before Y is typed, so the first batch write cannot slip past, and it lasts
  // until inTheWriteOff has returned.
  SyscallHold hold(pid());
  session_->type("Y");
  if (hold.traced() ? !hold.holdAt(isBatchWrite(dir)) : !session_->waitFor(phaseBanners()[0])) return false;
  inTheWriteOff();
  return true;
}

bool VornOnTerminal::startRemovalOfKInTheMerchandise(const std::function<void()>& inTheMerchandise) {
  if (!reachConfirmationOfK()) return false;
  SyscallHold hold(pid());
  session_->type("Y");
  if (!hold.traced()) {
    if (!session_->waitFor(phaseBanners()[0])) return false;
    inTheMerchandise();
    return true;
  }
  // What the program writes to its screen from the confirmation on: the phase's
  // banner and its progress field's label come with one redraw, the item under
  // work with the next ones (one at most every few tens of milliseconds).
  std::string shown;
  bool started = false;
  bool ended = false;
  const bool held = hold.holdAt([&](const SyscallEntry& call) {
    if (started && isWaitForKey(call)) return ended = true;
    if (!isScreenWrite(call)) return false;
    if (started) return true;
    shown += screenBytes(call);
    const size_t banner = shown.find(phaseBanners()[0]);
    started = banner != std::string::npos && shown.find("Working on", banner) != std::string::npos;
    return false;
  });
  if (!held || ended) return false;
  inTheMerchandise();
  return true;
}

bool VornOnTerminal::typedKeysArrived() {
  for (int i = 0; i < 1000; ++i) {
    if (bytesToRead(pid()) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool VornOnTerminal::typeAndLetItRead(const std::function<void()>& type) {
  SyscallHold hold(pid());
  type();
  if (!hold.traced()) {
    // The keys may be read before they are seen to arrive: then a second goes by.
    for (int i = 0; i < 200 && bytesToRead(pid()) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 1000 && bytesToRead(pid()) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !session_->exitStatus() && bytesToRead(pid()) == 0;
  }
  if (!typedKeysArrived()) return false;
  // The second wait in a row with nothing to read: the first may still be one
  // for the rest of a key that began with an escape byte.
  int idle = 0;
  return hold.holdAt([&](const SyscallEntry& call) {
    if (!isWaitForKey(call)) return false;
    idle = bytesToRead(pid_) == 0 ? idle + 1 : 0;
    return idle == 2;
  });
}

std::optional<int> VornOnTerminal::finishReport() {
  if (!session_->waitFor(kReportPrompt, std::chrono::seconds(60))) return std::nullopt;
  session_->sendKeys({"Enter"});
  if (!session_->waitFor(kLastPrompt)) return std::nullopt;
  session_->sendKeys({"x"});
  return session_->waitExit();
}

std::string VornOnTerminal::terminalSettings() const { return fileText(work_ + "/stty"); }

bool terminalIsCooked(const std::string& stty) {
  auto has = [&](const std::string& word) {
    // Only whole words count: in "-echo echoe echo" the search for "echo" passes over positions 1
    // and 6 and accepts 12.
    for (size_t at = stty.find(word); at != std::string::npos; at = stty.find(word, at + 1)) {
      const bool startsWord = at == 0 || stty[at - 1] == ' ' || stty[at - 1] == '\n';
      const size_t end = at + word.size();
      const bool endsWord = end == stty.size() || stty[end] == ' ' || stty[end] == '\n' || stty[end] == ';';
      if (startsWord && endsWord) return true;
    }
    return false;
  };
  return has("icanon") && has("echo") && has("isig") && !has("-icanon") && !has("-echo");
}

}  // namespace vorn::test

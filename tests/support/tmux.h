// Runs a program on a real terminal: a detached tmux session of its own (a
// private server socket per session), 80 columns by 25 rows, in a given
// directory. Tests type keys, wait for texts on the screen, read the screen and
// the program's exit status. The server is killed when the session object goes.
//
//   vorn::test::TmuxSession vorn(VORN_BINARY, dir.path());
//   ASSERT_TRUE(vorn.waitFor("Only un-expense negative standard stock"));
//   vorn.sendKeys({"N", "Enter"});
//   vorn.type("K");
//   vorn.sendKeys({"Escape"});
//   EXPECT_EQ(vorn.waitExit(), 0);
//   std::vector<std::string> rows = vorn.screen();  // 25 rows of 80 characters
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

class TmuxSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{15000};

  // Starts `command` (a shell command line, run by sh) with `dir` as its working
  // directory. Throws std::runtime_error when tmux cannot start it.
  TmuxSession(const std::string& command, const std::string& dir, int cols = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names, each sent as one key: "Escape", "Enter", "Up", "Down",
  // "Left", "Right", "Tab", "BTab", "PageDown", "BSpace", "C-w", or a single character.
  void sendKeys(std::initializer_list<std::string_view> keys);
  // Bytes written to the terminal at once, as a key the terminal sends as a
  // sequence (for example "1b5b317e", ESC [ 1 ~), given in hexadecimal.
  void sendBytes(std::string_view hex);
  // Text typed character by character, as it stands.
  void type(std::string_view text);

  // The screen now: `rows` lines, each padded with blanks to `cols`.
  std::vector<std::string> screen() const;
  // The screen as one text, rows joined by newlines.
  std::string screenText() const;

  // Waits until the screen shows `text` (anywhere); false after the timeout.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // Waits until the program has ended; its exit status, or nullopt after the timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = kDefaultTimeout) const;
  // The exit status if the program has ended.
  std::optional<int> exitStatus() const;

 private:
  int tmux(const std::string& arguments, const std::string& outputFile = {}) const;

  std::string socket_;
  std::string work_;  // directory of the session's own files (status, captures)
  std::string statusFile_;
  int cols_;
  int rows_;
};

// The text quoted for sh, in single quotes.
std::string shellQuote(std::string_view text);

}  // namespace vorn::test

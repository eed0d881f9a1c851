#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/fixture.h"

namespace vorn::test {
namespace {

bool haveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

TEST(TmuxSession, ShowsTheProgramsOutputAndTakesKeys) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  DataDir dir;
  TmuxSession session("sh -c 'echo hi; read x; echo \"got $x\"; pwd'", dir.path());
  ASSERT_TRUE(session.waitFor("hi"));
  EXPECT_FALSE(session.exitStatus().has_value());
  std::vector<std::string> rows = session.screen();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "hi" + std::string(78, ' '));
  session.type("it's");
  session.sendKeys({"Enter"});
  EXPECT_EQ(session.waitExit(), 0);
  ASSERT_TRUE(session.waitFor("got it's"));
  EXPECT_NE(session.screenText().find(dir.path()), std::string::npos);
}

TEST(TmuxSession, ReportsTheExitStatus) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  DataDir dir;
  TmuxSession session("sh -c 'exit 3'", dir.path());
  EXPECT_EQ(session.waitExit(), 3);
}

TEST(TmuxSession, SendsNamedKeys) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  DataDir dir;
  // od shows the bytes the terminal sends: Escape is 033, Enter a carriage return.
  // The keys go only once the terminal is raw: sent earlier, the line discipline
  // would echo Escape and turn the carriage return into a newline.
  TmuxSession session("stty raw -echo; echo ready; head -c 2 | od -An -c; stty sane", dir.path());
  ASSERT_TRUE(session.waitFor("ready")) << session.screenText();
  session.sendKeys({"Escape", "Enter"});
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_TRUE(session.waitFor("033  \\r")) << session.screenText();
}

TEST(ShellQuote, QuotesEverything) {
  EXPECT_EQ(shellQuote("a b"), "'a b'");
  EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(shellQuote(""), "''");
}

}  // namespace
}  // namespace vorn::test

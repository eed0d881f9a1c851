// The operator's guide, built from docs/guide.txt: VORN.TXT for the Windows
// package and the man page vorn(1) say the same, word for word.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorn::test {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesOf(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A line of the man page as it reads: "\-" a minus, "\e" a backslash, "\&" nothing.
std::string unescaped(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      if (next == '-') out += '-';
      if (next == 'e') out += '\\';
      continue;
    }
    out += line[i];
  }
  return out;
}

const std::string kText = std::string(VORN_BUILD_DIR) + "/VORN.TXT";
const std::string kMan = std::string(VORN_BUILD_DIR) + "/vorn.1";

// Printed from Notepad: 76 columns leave room for its margins, and two pages
// of 60 lines hold the whole guide.
TEST(Guide, TheTextHasWindowsLineEndsAndFitsOnTwoPrintedPages) {
  const std::string text = readFile(kText);
  ASSERT_FALSE(text.empty());
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line end without CR at byte " << at;
  const std::vector<std::string> lines = linesOf(text, "\r\n");
  EXPECT_LE(lines.size(), 120u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 76u) << line;
  EXPECT_EQ(lines.front(), std::string("vorn ") + VORN_VERSION + ": the operator's guide");
}

// The man page's words, its requests and escapes taken out, are the text's,
// the list marks of its items aside.
TEST(Guide, TheManPageSaysWhatTheTextSays) {
  std::vector<std::string> fromText;
  const std::vector<std::string> textLines = linesOf(readFile(kText), "\r\n");
  for (size_t i = 2; i < textLines.size(); ++i) {
    std::string line = textLines[i];
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, 2, "- ") == 0) line.erase(start, 2);
    for (std::string& word : wordsOf(line)) fromText.push_back(word);
  }
  std::vector<std::string> fromMan;
  const std::string man = readFile(kMan);
  ASSERT_EQ(man.rfind(".TH VORN 1 ", 0), 0u);
  EXPECT_NE(man.find(std::string("\"vorn ") + VORN_VERSION + "\""), std::string::npos);
  for (std::string line : linesOf(man, "\n")) {
    if (line.rfind(".SH ", 0) == 0) {
      line.erase(0, 4);
    } else if (line.rfind(".", 0) == 0) {
      continue;
    }
    for (std::string& word : wordsOf(unescaped(line))) fromMan.push_back(word);
  }
  EXPECT_EQ(fromMan, fromText);
}

// groff, where it is installed, reads the page without a warning.
TEST(Guide, TheManPageFormatsWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff here";
  std::string out;
  FILE* pipe = popen(("groff -man -Tutf8 -ww -z '" + kMan + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace vorn::test

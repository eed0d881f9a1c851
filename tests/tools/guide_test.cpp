// The guides, editions of docs/guide.txt: VORN.TXT for the Windows package,
// the man pages vorn(1) and vorn-check(1), each saying what its plain text
// says, and every option the programs' --help lists in each guide that is
// about the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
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

// A man page and the plain text of the same edition.
struct ManPage {
  const char* name;
  const char* title;  // its .TH name
  std::string page, text;
};
const ManPage kManPages[] = {
    {"vorn", "VORN", std::string(VORN_BUILD_DIR) + "/vorn.1", std::string(VORN_BUILD_DIR) + "/vorn.txt"},
    {"vorn_check", "VORN-CHECK", std::string(VORN_BUILD_DIR) + "/vorn-check.1",
     std::string(VORN_BUILD_DIR) + "/vorn-check.txt"},
};
void PrintTo(const ManPage& page, std::ostream* os) { *os << page.name; }

// The words of a man page as it reads, its requests and escapes taken out.
std::vector<std::string> manWords(const std::string& man) {
  std::vector<std::string> words;
  for (std::string line : linesOf(man, "\n")) {
    if (line.rfind(".SH ", 0) == 0) {
      line.erase(0, 4);
    } else if (line.rfind(".", 0) == 0) {
      continue;
    }
    for (std::string& word : wordsOf(unescaped(line))) words.push_back(word);
  }
  return words;
}

// The words of a plain text from line `from` on, the list marks of its items aside.
std::vector<std::string> textWords(const std::string& text, const std::string& end, size_t from) {
  std::vector<std::string> words;
  const std::vector<std::string> lines = linesOf(text, end);
  for (size_t i = from; i < lines.size(); ++i) {
    std::string line = lines[i];
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, 2, "- ") == 0) line.erase(start, 2);
    for (std::string& word : wordsOf(line)) words.push_back(word);
  }
  return words;
}

// What a program's --help prints.
std::string helpOf(const std::string& program) {
  std::string out;
  FILE* pipe = popen(("'" + program + "' --help").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The options a --help lists, each on a line of its own: "  --bin N   ..." gives "--bin".
std::vector<std::string> optionsOf(const std::string& help) {
  std::vector<std::string> options;
  for (const std::string& line : linesOf(help, "\n")) {
    const size_t start = line.find_first_not_of(' ');
    if (start != 2 || line.compare(start, 1, "-") != 0) continue;
    options.push_back(wordsOf(line).front());
  }
  return options;
}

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

class GuideManPage : public ::testing::TestWithParam<ManPage> {};

// The man page's words, its requests and escapes taken out, are its edition's
// plain text's, the list marks of its items aside.
TEST_P(GuideManPage, SaysWhatItsTextSays) {
  const std::string man = readFile(GetParam().page);
  ASSERT_EQ(man.rfind(".TH " + std::string(GetParam().title) + " 1 ", 0), 0u);
  EXPECT_NE(man.find(std::string("\"vorn ") + VORN_VERSION + "\""), std::string::npos);
  EXPECT_EQ(manWords(man), textWords(readFile(GetParam().text), "\n", 0));
}

// groff, where it is installed, reads the page without a warning.
TEST_P(GuideManPage, FormatsWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff here";
  std::string out;
  FILE* pipe = popen(("groff -man -Tutf8 -ww -z '" + GetParam().page + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Pages, GuideManPage, ::testing::ValuesIn(kManPages),
                         [](const auto& info) { return std::string(info.param.name); });

// Every option --help lists is in each guide about the program: vorn's in
// vorn(1) and VORN.TXT, vorn-check's in vorn-check(1) and VORN.TXT.
TEST(Guide, EachGuideHoldsEveryOptionOfItsProgramsHelp) {
  std::vector<std::string> shopWords = textWords(readFile(kText), "\r\n", 2);
  const struct {
    const char* program;
    std::string help;
    const ManPage& page;
  } programs[] = {{"vorn", helpOf(VORN_BINARY), kManPages[0]}, {"vorn-check", helpOf(VORN_CHECK_BINARY), kManPages[1]}};
  // A word as the guides write an option: "--bin", "--bin=N", "(--no-values:" hold it.
  auto holds = [](const std::vector<std::string>& words, const std::string& option) {
    for (const std::string& word : words) {
      const size_t at = word.find(option);
      if (at == std::string::npos) continue;
      const size_t end = at + option.size();
      const bool starts = at == 0 || word[at - 1] == '(' || word[at - 1] == '[' || word[at - 1] == '"';
      const bool ends = end == word.size() || std::string(" ,.:;)]=\"").find(word[end]) != std::string::npos;
      if (starts && ends) return true;
    }
    return false;
  };
  for (const auto& p : programs) {
    const std::vector<std::string> options = optionsOf(p.help);
    EXPECT_GE(options.size(), 5u) << p.help;
    const std::vector<std::string> manPage = manWords(readFile(p.page.page));
    for (const std::string& option : options) {
      EXPECT_TRUE(holds(manPage, option)) << p.program << "'s " << option << " is not in " << p.page.page;
      EXPECT_TRUE(holds(shopWords, option)) << p.program << "'s " << option << " is not in VORN.TXT";
    }
  }
}

}  // namespace
}  // namespace vorn::test

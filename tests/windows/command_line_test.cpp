// vorn.exe's command line, as on Linux: --help and --version print and touch
// nothing; anything else, or no console to draw on, is exit status 3.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "windows/process.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

const std::string kVorn = binaryDirectory() + "..\\vorn.exe";

class WindowsCommandLine : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "the command wrote into its working directory";
  }
  // Exit status and everything written, output and errors together.
  std::pair<int, std::string> run(const std::string& arguments) {
    ChildProcess vorn(kVorn, arguments, dir_.path());
    vorn.closeInput();
    const int status = vorn.wait();
    return {status, vorn.readRest()};
  }
  DataDir dir_;
};

TEST_F(WindowsCommandLine, VersionAndHelpPrintAndExitZero) {
  auto [status, out] = run("--version");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, std::string("vorn ") + VORN_VERSION + "\r\n");
  std::tie(status, out) = run("--help");
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Usage: vorn"), std::string::npos) << out;
  EXPECT_NE(out.find("  3  cannot start"), std::string::npos) << out;
}

// One text of the version resource's string table (US English, Unicode), as
// Explorer shows it in the file's properties; empty when the file has none.
std::string versionText(const std::string& file, const char* name) {
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeA(file.c_str(), &ignored));
  if (info.empty() || !GetFileVersionInfoA(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) return {};
  char* text = nullptr;
  UINT size = 0;
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &size) || size == 0) return {};
  return std::string(text, size - 1);
}

TEST_F(WindowsCommandLine, TheFilePropertiesShowTheProgramAndTheVersionItPrints) {
  EXPECT_EQ(versionText(kVorn, "ProductName"), "vorn");
  EXPECT_EQ(versionText(kVorn, "FileDescription"), "Removes a closed branch's data from the Talvik retail tables");
  EXPECT_EQ(versionText(kVorn, "FileVersion"), VORN_VERSION);
  EXPECT_EQ(versionText(kVorn, "ProductVersion"), VORN_VERSION);
  EXPECT_NE(versionText(kVorn, "LegalCopyright").find("Copyright"), std::string::npos);
  EXPECT_EQ(run("--version").second, "vorn " + versionText(kVorn, "ProductVersion") + "\r\n");
  for (const char* tool : {"vorn-check.exe", "vorn-sample.exe"})
    EXPECT_EQ(versionText(binaryDirectory() + "..\\" + tool, "FileVersion"), VORN_VERSION) << tool;
}

TEST_F(WindowsCommandLine, AnUnknownArgumentOrNoConsoleCannotStart) {
  auto [status, out] = run("--verbose");
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("unexpected argument '--verbose'"), std::string::npos) << out;
  std::tie(status, out) = run("");
  EXPECT_EQ(status, 3) << "standard input and output are pipes, not a console";
  EXPECT_NE(out.find("vorn: cannot start"), std::string::npos) << out;
}

// The screen's answers as options: checked before anything is touched; good
// ones start the run without a console, which here finds no data directory.
TEST_F(WindowsCommandLine, AnswerOptionsRunWithoutAConsole) {
  auto [status, out] = run("--branch L --yes");
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("the branch 'L' is not a branch code"), std::string::npos) << out;
  std::tie(status, out) = run("--branch K --rate 7.125");
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("give --yes to run it"), std::string::npos) << out;
  std::tie(status, out) = run("--branch K --yes");
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("vorn: This program must be executed while logged into the default Talvik data directory.\r\n"),
            std::string::npos)
      << out;
  // -C names the data directory: one that is not there is a line and status 2.
  DataDir elsewhere;
  std::tie(status, out) = run("-C \"" + elsewhere.path() + "\\no such shop\" --branch K --yes");
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("cannot be used: there is no such directory"), std::string::npos) << out;
  std::tie(status, out) = run("-C \"" + elsewhere.path() + "\" --branch K --yes");
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("vorn: This program must be executed while logged into the default Talvik data directory."),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace vorn::test

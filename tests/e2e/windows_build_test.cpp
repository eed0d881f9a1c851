// vorn.exe, the Windows build, run under wine on a real terminal next to the
// Linux vorn. Runs when VORN_WINDOWS_BUILD names the Windows build directory
// (./tools/test-all sets it once both builds are there); skipped otherwise.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "tests/support/file_events.h"
#include "tests/support/syscall_hold.h"
#include "tests/support/fixture.h"
#include "tests/support/operator.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("VORN_WINDOWS_BUILD");
    if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "VORN_WINDOWS_BUILD is not set";
    build_ = dir;
  }
  // The program started as from a cmd window: cmd's console, which stays when the program ends.
  std::string wine(const std::string& exe, const std::string& arguments = {}) const {
    return fromCmd(build_ + "/" + exe, arguments);
  }
  static std::string fromCmd(const std::string& program, const std::string& arguments = {}) {
    std::string windowsPath = "Z:" + program;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    return "wine cmd /c " + shellQuote(windowsPath) + (arguments.empty() ? "" : " " + arguments);
  }
  // The program alone in its console, as Explorer or a shortcut starts it: the
  // window would close with the program.
  std::string wineAlone(const std::string& exe, const std::string& arguments = {}) const {
    return "wine " + shellQuote(build_ + "/" + exe) + (arguments.empty() ? "" : " " + arguments);
  }
  std::string build_;
};

// Everything a command writes on its standard output.
std::string outputOf(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

using Import = std::pair<std::string, std::string>;  // DLL, function

// The functions a PE file imports, as the mingw objdump reads its import table.
std::set<Import> importsOf(const std::string& exe) {
  std::istringstream dump(outputOf("i686-w64-mingw32-objdump -p " + shellQuote(exe)));
  std::set<Import> imports;
  std::string dll;
  for (std::string line; std::getline(dump, line);) {
    std::istringstream words(line);
    std::string first;
    std::string second;
    std::string name;
    words >> first >> second;
    if (first == "DLL" && second == "Name:") {
      words >> dll;
    } else if (line.empty()) {
      dll.clear();
    } else if (!dll.empty() && first.find_first_not_of("0123456789abcdef") == std::string::npos &&
               second.find_first_not_of("0123456789") == std::string::npos && (words >> name)) {
      imports.emplace(dll, name);  // vma, hint, name
    }
  }
  return imports;
}

// The allowed imports: the first two words of each line of the list that is not a comment.
std::set<Import> allowedImports() {
  std::ifstream list(std::string(VORN_SOURCE_DIR) + "/tests/windows/xp_imports.txt");
  std::set<Import> allowed;
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string dll;
    std::string function;
    if (words >> dll >> function && dll[0] != '#') allowed.emplace(dll, function);
  }
  return allowed;
}

// The header fields objdump prints as "Name<tab>value".
std::map<std::string, std::string> headerFieldsOf(const std::string& exe) {
  std::istringstream dump(outputOf("i686-w64-mingw32-objdump -p " + shellQuote(exe)));
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(dump, line);) {
    std::istringstream words(line);
    std::string name;
    std::string value;
    if (words >> name >> value) fields.emplace(name, value);
  }
  return fields;
}

// The programs a shop gets start on Windows XP SP3: each imports only functions
// XP's KERNEL32.dll and msvcrt.dll export (tests/windows/xp_imports.txt), and its
// header asks for no newer system than XP (5.1).
TEST_F(WindowsBuild, TheProgramsImportOnlyWhatWindowsXpHas) {
  const std::set<Import> allowed = allowedImports();
  ASSERT_GT(allowed.size(), 100u) << "the list of allowed imports was not read";
  for (const char* exe : {"vorn.exe", "vorn-check.exe", "vorn-sample.exe"}) {
    const std::set<Import> imports = importsOf(build_ + "/" + exe);
    ASSERT_FALSE(imports.empty()) << exe << ": no import table read";
    std::vector<std::string> outside;
    for (const Import& import : imports) {
      if (!allowed.contains(import)) outside.push_back(import.first + " " + import.second);
    }
    EXPECT_EQ(outside, std::vector<std::string>{}) << exe << " imports what Windows XP SP3 does not have";
    std::map<std::string, std::string> header = headerFieldsOf(build_ + "/" + exe);
    for (const char* version : {"OSystemVersion", "SubsystemVersion"}) {
      const int major = std::stoi(header["Major" + std::string(version)]);
      const int minor = std::stoi(header["Minor" + std::string(version)]);
      EXPECT_TRUE(major < 5 || (major == 5 && minor <= 1)) << exe << ": " << version << " " << major << "." << minor;
    }
  }
}

// File name -> bytes, for every file directly in `dir`.
std::map<std::string, std::string> filesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// A whole run of `branch`, the report answered, ending with status 0.
void runToTheEnd(TmuxSession& vorn, std::string_view branch) {
  ASSERT_TRUE(StartFullRun(vorn, branch));
  ASSERT_TRUE(LeaveReport(vorn));
  EXPECT_EQ(vorn.waitExit(), 0);
}

// Large enough that a run under wine writes many batches.
constexpr int kLongRunItems = 300000;
constexpr const char* kMerchandiseBanner = "Expelling branch K merchandise.";

// The long sample in `dir`, and in `finished` the same files after a whole run
// of the Linux vorn: the end state a run over `dir` must reach.
void writeLongSample(DataDir& dir, DataDir& finished) {
  finished.writeSample(kLongRunItems, 7);
  for (const auto& [name, bytes] : finished.snapshot()) dir.setBytes(name, bytes);
  TmuxSession vorn(shellQuote(VORN_BINARY), finished.path());
  runToTheEnd(vorn, "K");
}

// The same sample in both directories, and the Linux vorn's whole run for
// branch B on its screen in `onLinux`: the bytes a run over `onWindows` must leave.
void sampleAndTheLinuxRun(DataDir& onLinux, DataDir& onWindows) {
  onLinux.writeSample(3000, 7);
  onWindows.writeSample(3000, 7);
  TmuxSession vorn(shellQuote(VORN_BINARY), onLinux.path());
  runToTheEnd(vorn, "B");
}

TEST_F(WindowsBuild, AFullRunLeavesTheSameBytesAsTheLinuxRunOnTheSameDay) {
  DataDir onLinux;
  DataDir onWindows;
  ASSERT_NO_FATAL_FAILURE(sampleAndTheLinuxRun(onLinux, onWindows));
  {
    TmuxSession vorn(wine("vorn.exe"), onWindows.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
    EXPECT_NE(vorn.screenText().find("DELETION REPORT"), std::string::npos) << "the report stays in the window";
  }
  const auto linuxFiles = onLinux.snapshot();
  const auto windowsFiles = onWindows.snapshot();
  EXPECT_EQ(changedFiles(linuxFiles, windowsFiles), std::vector<std::string>{});
  EXPECT_EQ(onWindows.check(), std::vector<std::string>{});
}

// vorn.exe with the answers as options and no console at all (standard input
// closed, output into files): the bytes of the Linux screen's run with the same
// answers, the report's lines on standard output with the system's line ends,
// the phases' banners on standard error.
TEST_F(WindowsBuild, ARunWithoutAConsoleLeavesTheBytesOfTheLinuxScreensRun) {
  DataDir onLinux;
  DataDir onWindows;
  ASSERT_NO_FATAL_FAILURE(sampleAndTheLinuxRun(onLinux, onWindows));
  const std::string out = onLinux.path() + "-vorn-exe-out";
  const std::string err = out + "-err";
  const std::string command = "cd " + shellQuote(onWindows.path()) + " && env -u TERM " +
                              wine("vorn.exe", "--branch B --yes") + " <&- >" + shellQuote(out) + " 2>" +
                              shellQuote(err);
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(changedFiles(onLinux.snapshot(), onWindows.snapshot()), std::vector<std::string>{});
  const auto readAndRemove = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
  };
  const std::string report = readAndRemove(out);
  const std::string errors = readAndRemove(err);
  EXPECT_NE(report.find("\r\n Note: The following data HAS been deleted from branch: B\r\n"), std::string::npos)
      << report;
  EXPECT_NE(errors.find("Expelling branch B merchandise."), std::string::npos) << errors;
  EXPECT_NE(errors.find("Working on customer number"), std::string::npos) << errors;
}

// The preview on Windows: its private copies are files the system deletes when
// vorn ends; the data directory keeps every byte, the report says what would go,
// and its kept copy has the system's line ends.
TEST_F(WindowsBuild, APreviewChangesNoByteAndKeepsItsReport) {
  DataDir dir;
  dir.writeSample(3000, 7);
  const auto before = dir.snapshot();
  {
    TmuxSession vorn(wine("vorn.exe", "--preview --report report.txt"), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "B"));
    ASSERT_TRUE(vorn.waitFor("WOULD BE deleted from branch: B")) << vorn.screenText();
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 0);
  }
  const std::string report = dir.bytes("report.txt");
  EXPECT_NE(report.find("WOULD BE deleted from branch: B\r\n"), std::string::npos) << report;
  dir.removeFile("report.txt");
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

// One vorn.exe a test starts, found among the machine's processes by a mark
// of its own in its environment (wine hands the environment on to the
// Windows processes it starts): its Linux process is the one the test stops,
// resumes or kills, and nobody else's.
class MarkedVornExe {
 public:
  MarkedVornExe() {
    std::random_device device;
    mark_ = "VORN_WINDOWS_BUILD_RUN=" + std::to_string(::getpid()) + "-" + std::to_string(device());
  }
  // The shell command line `command` run with the mark.
  std::string command(const std::string& command) const { return "env " + mark_ + " " + command; }
  // The Linux process id of the marked vorn.exe; 0 when none is running (after a few seconds).
  pid_t pid() const {
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (const pid_t found = find()) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  // Ends the marked vorn.exe at once (SIGKILL); false when none was running.
  bool kill() const {
    const pid_t found = pid();
    return found > 0 && ::kill(found, SIGKILL) == 0;
  }

 private:
  pid_t find() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (fileText(entry.path() / "comm") != "vorn.exe\n") continue;
      std::istringstream environment(fileText(entry.path() / "environ"));
      for (std::string variable; std::getline(environment, variable, '\0');) {
        if (variable == mark_) return static_cast<pid_t>(std::stoi(name));
      }
    }
    return 0;
  }
  std::string mark_;
};

// A process stopped (SIGSTOP) while the object lives, or until resume().
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~Stopped() { resume(); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// Waits until the console's host has read everything typed into the terminal
// of process `pid`; false after a few seconds.
bool terminalRead(pid_t pid) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (bytesToRead(pid) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Escape typed with the confirmation, taken by the merchandise phase's first
// poll of the keyboard: the interruption alert, the report with the Escape
// caution, status 2; running vorn.exe again finishes the job, leaving the
// bytes an uninterrupted run leaves. vorn.exe is held at its first open of
// isub.dbf, once it has read the confirmation and before the phase begins,
// until its console has read the Escape too: however fast the machine, the
// phase finds it waiting.
TEST_F(WindowsBuild, AnEscapeMidRunStopsThroughTheReportAndARerunFinishesTheJob) {
  if (!OpenHold::available()) GTEST_SKIP() << "holding a file's open (fanotify) needs the administrator's capability here";
  DataDir dir;
  DataDir uninterrupted;
  ASSERT_NO_FATAL_FAILURE(writeLongSample(dir, uninterrupted));
  {
    MarkedVornExe run;
    TmuxSession vorn(run.command(wine("vorn.exe")), dir.path());
    ASSERT_TRUE(ReachConfirmation(vorn, "K"));
    const pid_t pid = run.pid();
    ASSERT_GT(pid, 0) << "no vorn.exe of this test was found";
    std::optional<Stopped> held;
    {
      OpenHold hold(dir.file("isub.dbf"));
      vorn.sendKeys({"Y", "Escape"});
      ASSERT_TRUE(hold.atTheFirstOpen([&] { held.emplace(pid); })) << vorn.screenText();
    }
    ASSERT_TRUE(terminalRead(pid)) << "the Escape stayed in the terminal";
    held->resume();
    ASSERT_TRUE(vorn.waitFor("vorn program interrupted.")) << vorn.screenText();
    EXPECT_NE(vorn.screenText().find(kMerchandiseBanner), std::string::npos) << vorn.screenText();
    vorn.sendKeys({"Enter"});
    ASSERT_TRUE(vorn.waitFor("CAUTION: The deletion program was interrupted by Escape key.")) << vorn.screenText();
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 2);
  }
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
  EXPECT_NE(changedFiles(uninterrupted.snapshot(), dir.snapshot()), std::vector<std::string>{})
      << "the Escape left work for the rerun";
  {
    TmuxSession rerun(wine("vorn.exe"), dir.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(rerun, "K"));
  }
  EXPECT_EQ(changedFiles(uninterrupted.snapshot(), dir.snapshot()), std::vector<std::string>{});
}

// vorn.exe ended from outside in the middle of its work (its own process
// killed: no console event, it simply stops, as taskkill /f or a power cut
// leave it), at a few moments of the run, each seen in what the run writes
// after it made its redo file: its first batch in the redo file, the first
// batch in the journal table, a later batch in the redo file. Each time the
// next vorn.exe completes what the redo file holds and goes on, and in the
// end the tables hold the bytes of one uninterrupted run.
TEST_F(WindowsBuild, EndedFromOutsideMidRunThenRunAgainLeavesTheUninterruptedRunsBytes) {
  DataDir dir;
  DataDir uninterrupted;
  ASSERT_NO_FATAL_FAILURE(writeLongSample(dir, uninterrupted));
  const FileEvent redoMade{"vorn.redo", FileEvent::Created};
  const FileEvent redoWritten{"vorn.redo", FileEvent::Written};
  const FileEvent journalWritten{"ijournal.dbf", FileEvent::Written};
  const std::vector<std::vector<FileEvent>> moments{
      {redoMade, redoWritten}, {redoMade, journalWritten}, {redoMade, journalWritten, redoWritten}};
  int leftARedoFile = 0;
  for (size_t stop = 0; stop < moments.size(); ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    MarkedVornExe run;
    DirectoryEvents events(dir.path());
    TmuxSession vorn(run.command(wine("vorn.exe")), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "K"));
    ASSERT_TRUE(events.waitForSequence(moments[stop])) << vorn.screenText();
    ASSERT_TRUE(run.kill()) << "no vorn.exe of this test was found";
    EXPECT_NE(vorn.waitExit(), std::nullopt);
    if (dir.exists("vorn.redo")) ++leftARedoFile;
  }
  EXPECT_GT(leftARedoFile, 0) << "no stop came in the middle of the work";
  {
    TmuxSession rerun(wine("vorn.exe"), dir.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(rerun, "K"));
  }
  EXPECT_FALSE(dir.exists("vorn.redo"));
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
  EXPECT_EQ(differingTables(dir.snapshot(), uninterrupted.snapshot()), std::vector<std::string>{});
}

// A second vorn.exe confirmed while the first holds the tables: its first open
// meets the share mode, it shows the alert and stops with status 2, and the
// first finishes as if it had been alone. The first is held from its first
// open of isub.dbf, before it has made its redo file, until the second has
// ended.
TEST_F(WindowsBuild, ASecondVornExeIsKeptOutWhileTheFirstHoldsTheTables) {
  if (!OpenHold::available()) GTEST_SKIP() << "holding a file's open (fanotify) needs the administrator's capability here";
  DataDir dir;
  DataDir alone;
  ASSERT_NO_FATAL_FAILURE(writeLongSample(dir, alone));

  TmuxSession second(wine("vorn.exe"), dir.path());
  ASSERT_TRUE(ReachConfirmation(second, "K"));
  MarkedVornExe firstRun;
  TmuxSession first(firstRun.command(wine("vorn.exe")), dir.path());
  ASSERT_TRUE(ReachConfirmation(first, "K"));
  const pid_t pid = firstRun.pid();
  ASSERT_GT(pid, 0) << "no vorn.exe of this test was found";
  std::optional<Stopped> held;
  {
    OpenHold hold(dir.file("isub.dbf"));
    first.type("Y");
    ASSERT_TRUE(hold.atTheFirstOpen([&] { held.emplace(pid); })) << first.screenText();
  }
  second.type("Y");
  ASSERT_TRUE(second.waitFor("Unable to gain exclusive access to isub.dbf")) << second.screenText();
  second.sendKeys({"Enter"});
  EXPECT_EQ(second.waitExit(), 2);
  EXPECT_FALSE(dir.exists("vorn.redo")) << "the first made its redo file while held";
  held->resume();

  ASSERT_TRUE(LeaveReport(first));
  EXPECT_EQ(first.waitExit(), 0);
  EXPECT_EQ(changedFiles(alone.snapshot(), dir.snapshot()), std::vector<std::string>{});
}

// A data directory whose path holds letters outside ASCII, and outside the ANSI
// code page of a Western machine too ("Ł"), with --backup and --report named so:
// the whole run leaves the bytes the Linux run leaves, the backup holds every
// file as it was before, and the report names the directory.
TEST_F(WindowsBuild, AWholeRunWorksInADataDirectoryWhosePathIsNotAscii) {
  namespace fs = std::filesystem;
  DataDir onLinux;
  onLinux.writeSample(3000, 7);
  const auto before = onLinux.snapshot();
  DataDir outer;
  const fs::path dir = fs::path(outer.path()) / "Daten" / "Zürich Łódź";
  fs::create_directories(dir);
  for (const auto& [name, bytes] : before) std::ofstream(dir / name, std::ios::binary) << bytes;
  {
    TmuxSession vorn(shellQuote(VORN_BINARY), onLinux.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
  }
  {
    // The names reach wine as UTF-8 whatever the test's own locale.
    const std::string options = "--backup 'Sicherung Łódź' --report 'Bericht für Zürich.txt'";
    TmuxSession vorn("LC_ALL=C.UTF-8 " + wine("vorn.exe", options), dir.string());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
  }
  auto after = filesIn(dir);
  const std::string report = after["Bericht für Zürich.txt"];
  after.erase("Bericht für Zürich.txt");
  EXPECT_EQ(changedFiles(onLinux.snapshot(), after), std::vector<std::string>{});
  EXPECT_NE(report.find("Zürich Łódź\r\n"), std::string::npos) << report;
  auto backup = filesIn(dir / "Sicherung Łódź");
  EXPECT_EQ(backup.erase("vorn.manifest"), 1u);
  EXPECT_GT(backup.size(), 10u);
  for (const auto& [name, bytes] : backup) EXPECT_EQ(bytes, before.at(name)) << name;
}

// The package as a shop gets it: unpacked into an empty folder it holds the two
// programs and the guide, and its vorn.exe makes a whole run in a sample data
// directory that its vorn-check.exe then finds sound.
TEST_F(WindowsBuild, ThePackageUnpackedIntoAnEmptyFolderMakesAWholeRun) {
  namespace fs = std::filesystem;
  const std::string zip = build_ + "/vorn-" + VORN_VERSION + "-win32.zip";
  ASSERT_TRUE(fs::exists(zip)) << zip;
  DataDir folder;
  ASSERT_EQ(std::system(("cd " + shellQuote(folder.path()) + " && cmake -E tar xf " + shellQuote(zip)).c_str()), 0);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : folder.snapshot()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"VORN.TXT", "vorn-check.exe", "vorn.exe"}));
  EXPECT_NE(folder.bytes("VORN.TXT").find("WHEN SOMETHING GOES WRONG\r\n"), std::string::npos);

  DataDir data;
  data.writeSample(300, 7);
  {
    TmuxSession vorn(fromCmd(folder.file("vorn.exe")), data.path());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(vorn, "B"));
  }
  const std::string checked =
      outputOf("cd " + shellQuote(data.path()) + " && " + fromCmd(folder.file("vorn-check.exe"), ".") + " 2>&1");
  EXPECT_NE(checked.find("sound"), std::string::npos) << checked;
  EXPECT_EQ(data.check(), std::vector<std::string>{});
}

// The data directory check: the alert, "Operation aborted!" left in the
// window, status 2, nothing touched.
TEST_F(WindowsBuild, AMissingDataFileStopsTheProgram) {
  DataDir dir;
  dir.writeSample(50);
  dir.removeFile("imerch.dbf");
  const auto before = dir.snapshot();
  TmuxSession vorn(wine("vorn.exe"), dir.path());
  ASSERT_TRUE(vorn.waitFor("This program must be executed")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  EXPECT_EQ(vorn.waitExit(), 2);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  EXPECT_EQ(vorn.screen()[5].substr(20, 18), "Operation aborted!") << vorn.screenText();
  EXPECT_EQ(vorn.screenText().find("Press any key"), std::string::npos) << "a cmd window stays open by itself";
}

// Started from Explorer, or by a shortcut whose "Start in" is not the data
// directory, the console window is the program's own and closes with it: after
// the alert and "Operation aborted!" the program waits for a key, so that the
// operator can read why it stopped.
TEST_F(WindowsBuild, InAWindowOfItsOwnTheProgramWaitsForAKeyBeforeTheWindowCloses) {
  DataDir dir;  // empty: not a data directory
  TmuxSession vorn(wineAlone("vorn.exe"), dir.path());
  ASSERT_TRUE(vorn.waitFor("This program must be executed")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  ASSERT_TRUE(vorn.waitFor("Press any key to close this window.")) << vorn.screenText();
  EXPECT_EQ(vorn.screen()[5].substr(20, 18), "Operation aborted!") << vorn.screenText();
  EXPECT_EQ(vorn.exitStatus(), std::nullopt) << "it waits";
  vorn.sendKeys({"Space"});
  EXPECT_EQ(vorn.waitExit(), 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WindowsBuild, ATableAnotherWindowsProgramHoldsStopsTheRunBeforeAnyChange) {
  DataDir dir;
  dir.writeSample(300);
  const auto before = dir.snapshot();
  {
    // The holder keeps isub.dbf until its input ends, with the session.
    TmuxSession holder("sleep 600 | " + wineAlone("tests/vorn-probe.exe", "hold isub.dbf"), dir.path());
    ASSERT_TRUE(holder.waitFor("held")) << holder.screenText();
    TmuxSession vorn(wine("vorn.exe"), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "B"));
    ASSERT_TRUE(vorn.waitFor("Unable to gain exclusive access to isub.dbf")) << vorn.screenText();
    vorn.sendKeys({"Enter"});
    EXPECT_EQ(vorn.waitExit(), 2);
  }
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test

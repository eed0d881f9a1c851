// The command line of vorn: --help, --version, and the run with its options.
#include <filesystem>
#include <system_error>

#include "app/options.h"
#include "runtime/rt.h"

namespace vorn {

const char* const kUsage =
    "Usage: vorn [--preview] [--backup DIR] [--report FILE]\n"
    "       vorn --help | --version\n"
    "\n"
    "Removes one closed branch's data from the Talvik retail tables in the current\n"
    "directory: writes off its merchandise and standard stock through the inventory\n"
    "journal, transfers out its customers' balances through the cash journal,\n"
    "cancels their repairs, closes their appros and marks their instalments paid,\n"
    "then shows a deletion report. Run it after business hours in the default\n"
    "Talvik data directory; it needs exclusive use of the tables and the terminal.\n"
    "An interrupted run may be started again: it continues where it stopped.\n"
    "\n"
    "  --preview       the same screen and run, no file changed: shows what would go\n"
    "  --backup DIR    first copy every file the run opens into DIR (new or empty)\n"
    "  --report FILE   append the report, the answers and how the run ended to FILE\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  normal end, or the operator left the parameters screen\n"
    "  1  a runtime error: the error handler ended the program\n"
    "  2  the run stopped itself: not the data directory, a table held by\n"
    "     another program, the backup could not be made, or the run was\n"
    "     interrupted\n"
    "  3  cannot start: no terminal, a terminal type it cannot drive, screen too\n"
    "     small, or bad arguments\n";

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
  CommandLine line;
  auto refuse = [&line](std::string why) {
    line.action = CommandLine::Action::Refuse;
    line.refusal = std::move(why);
    return line;
  };
  if (args.size() == 1 && args[0] == "--help") {
    line.action = CommandLine::Action::Help;
    return line;
  }
  if (args.size() == 1 && args[0] == "--version") {
    line.action = CommandLine::Action::Version;
    return line;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::string_view value;
    bool inlineValue = false;
    if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
      name = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      inlineValue = true;
    }
    if (name == "--preview" && !inlineValue) {
      line.options.preview = true;
      continue;
    }
    if (name == "--backup" || name == "--report") {
      const char* what = name == "--backup" ? "DIR" : "FILE";
      if (!inlineValue) {
        // A following option is not taken for the directory or file.
        if (i + 1 >= args.size() || args[i + 1].starts_with("-")) {
          return refuse("option '" + std::string(name) + "' needs " + what);
        }
        value = args[++i];
      }
      if (value.empty()) return refuse("option '" + std::string(name) + "' needs " + what + ", not an empty name");
      std::string& slot = name == "--backup" ? line.options.backupDir : line.options.reportFile;
      if (!slot.empty()) return refuse("option '" + std::string(name) + "' given twice");
      slot = std::string(value);
      continue;
    }
    if (arg == "--help" || arg == "--version") return refuse("'" + std::string(arg) + "' stands alone");
    return refuse("unexpected argument '" + std::string(arg) + "'");
  }
  return line;
}

namespace {

// A table, index or memo file by its extension, in any case.
bool isDataFile(const std::filesystem::path& file) {
  const std::string ext = UPPER(file.extension().string());
  return ext == ".DBF" || ext == ".NTX" || ext == ".DBT";
}

// The table, index or memo file of the data directory (the current one) that
// `file` is, under another name (a hard link): the same file by device and
// inode, or on Windows by volume and file index. Empty when none.
std::string dataFileBehind(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(".", ec)) {
    std::error_code same;
    if (isDataFile(entry.path()) && fs::equivalent(file, entry.path(), same) && !same)
      return entry.path().filename().string();
  }
  return {};
}

// A backup directory still to be made is made with the missing directories
// above it, in the nearest one that is there: that must be a directory vorn
// can write in, or the backup would fail only after the parameters screen.
std::string backupParentRefused(const std::filesystem::path& dir, const std::string& named) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path above = (dir.has_filename() ? dir : dir.parent_path()).parent_path();  // "x/" is "x"
  while (!above.empty() && !fs::exists(above, ec)) above = above.parent_path();
  if (above.empty()) above = ".";
  if (!fs::is_directory(above, ec))
    return "the backup directory '" + named + "' cannot be made: '" + above.string() + "' is not a directory";
  if (!DIRWRITABLE(above.string()))
    return "the backup directory '" + named + "' cannot be made in '" + above.string() + "'";
  return {};
}

}  // namespace

std::string checkOptionPaths(const RunOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!options.backupDir.empty()) {
    const fs::path dir(options.backupDir);
    const fs::file_status status = fs::status(dir, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return "the backup directory '" + options.backupDir + "' is not a directory";
      if (!fs::is_empty(dir, ec) || ec) return "the backup directory '" + options.backupDir + "' is not empty";
    } else if (std::string why = backupParentRefused(dir, options.backupDir); !why.empty()) {
      return why;
    }
  }
  if (!options.reportFile.empty()) {
    const fs::path file(options.reportFile);
    // Text appended to a table, an index or a memo file damages it for the
    // retail system, under its own name or through a link to it.
    if (isDataFile(file) || isDataFile(fs::weakly_canonical(file, ec)))
      return "the report file '" + options.reportFile + "' is a data file (a table, an index or a memo file)";
    if (std::string table = dataFileBehind(file); !table.empty())
      return "the report file '" + options.reportFile + "' is the data file " + table + " under another name";
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status)) {
      if (fs::is_directory(status)) return "the report file '" + options.reportFile + "' is a directory";
      if (!FILEWRITABLE(file.string())) return "the report file '" + options.reportFile + "' cannot be written";
    } else {
      const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
      if (!fs::is_directory(parent, ec) || !DIRWRITABLE(parent.string()))
        return "the report file '" + options.reportFile + "' cannot be created in '" + parent.string() + "'";
    }
  }
  return {};
}

}  // namespace vorn

// The Runtime: the one owner of the runtime's state (work areas, console,
// settings, clock, call chain). Exactly one is installed while the program runs;
// the contract functions of rt.h act on it. Tests make their own, with a
// headless console and a fixed clock.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/clock.h"
#include "runtime/base/error.h"
#include "runtime/base/exit_status.h"
#include "runtime/base/settings.h"

namespace vorn::platform {
class PreviewCopies;
}

namespace vorn {

class WorkAreas;  // runtime/table/cursor/work_areas.h
class Console;    // runtime/console/console.h
class Backend;    // runtime/console/backend.h

enum class ErrorChoice { Retry, Ignore };

class Runtime {
 public:
  // Installs itself as the current runtime; only one may be installed at a time.
  Runtime(std::unique_ptr<Backend> backend, std::unique_ptr<Clock> clock);
  // Closes every table still open (written out) and uninstalls itself.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static Runtime& current() {
    if (!installed_) [[unlikely]] noneInstalled();
    return *installed_;
  }
  // The installed runtime, null when there is none.
  static Runtime* installed() { return installed_; }

  WorkAreas& areas() { return *areas_; }
  Console& console() { return *console_; }
  Settings& settings() { return settings_; }
  Clock& clock() { return *clock_; }
  // Starts the preview: opens from now on go to private copies (platform::PreviewCopies),
  // kept until the runtime ends.
  void startPreview();

  // Runs `main` as the program: returns its exit status. On every way out (return,
  // _QUIT, the error handler ending the program) every table is closed first: written
  // out, or after a runtime error with the records not yet written dropped.
  int run(const std::function<void()>& main);

  // The default error handler: shows the error in an alert with "Cancel",
  // "Exit with LOG file" and, where they apply, "Retry" and "Ignore". Returns Retry
  // or Ignore; the other choices end the program (throw ProgramExit).
  ErrorChoice handleError(const RuntimeError& error);

  // Closes every table. rollBack: records not yet written (a pending append, a
  // changed record) are dropped instead of written, so nothing half-done reaches a file.
  // Returns the names of tables whose changes could not be written out.
  std::vector<std::string> closeAllTables(bool rollBack);
  // The same, on a way out before the program's end (so that what the run
  // leaves is known before its record is kept): what could not be written is
  // told at the end with the rest.
  void closeAllTablesForStop(bool rollBack);

  // The text of the program's last ALERT (LASTALERT), for a stop that follows one.
  std::string& lastAlert() { return lastAlert_; }

  // The lines the operator reads once the screen has closed (SAYAFTER): the
  // program's last word, printed on standard error after the terminal is given
  // back; in a console window that closes with the program, on its last rows
  // above the prompt to close it as well.
  std::vector<std::string>& linesAfterScreen() { return linesAfterScreen_; }

  // The program's own procedures now running, outermost first (for the error log).
  std::vector<const char*>& callChain() { return callChain_; }

  // The entry "Exit with LOG file" appends to error.log in the current directory:
  // date and time, the error message, the open work areas, the call chain.
  std::string errorLogEntry(const RuntimeError& error);
  // Appends the entry to error.log (never overwrites); the reason when it cannot be written.
  std::optional<std::string> writeErrorLog(const RuntimeError& error);

 private:
  [[noreturn]] static void noneInstalled();
  static inline Runtime* installed_ = nullptr;

  Settings settings_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<WorkAreas> areas_;
  std::vector<const char*> callChain_;
  std::string lastAlert_;
  std::vector<std::string> linesAfterScreen_;
  std::vector<std::string> unwrittenAtStop_;  // closeAllTablesForStop's, told at the end
  std::unique_ptr<platform::PreviewCopies> preview_;  // while a preview runs; ~Runtime closes the tables first
};

// Puts a procedure's name on the call chain while it runs.
class Procedure {
 public:
  explicit Procedure(const char* name);
  ~Procedure();
  Procedure(const Procedure&) = delete;
  Procedure& operator=(const Procedure&) = delete;
};

// The program as started from the command line: a Runtime on the terminal
// backend (or exit status 3 with a line on stderr when there is no usable
// terminal), then run(main). Restores the terminal on every way out.
int runProgram(const std::function<void()>& main);

// The program without a screen (the answers on the command line): a Runtime on
// the standard streams (StreamBackend: progress and messages on stderr, the
// report on stdout), then run(main). Needs no terminal; Ctrl+C, SIGINT and
// SIGTERM end it as Escape does.
int runProgramWithoutScreen(const std::function<void()>& main);

// runProgram over any backend and clock: when the backend cannot open, one line
// on `errors` and exit status 3, with nothing else touched. Once the Runtime
// (and with it the screen) is gone, the lines after the screen go to `errors`. backgroundFlush: a
// table's flush to disk goes on while the program does (WorkAreas::setBackgroundFlush);
// the program itself runs so.
int runProgramOn(std::unique_ptr<Backend> backend, std::unique_ptr<Clock> clock, const std::function<void()>& main,
                 std::ostream& errors, bool backgroundFlush = false);

// Calls f; a RuntimeError goes to the default error handler, which retries f,
// ignores it (the empty result) or ends the program.
template <class F>
auto guarded(const char* operation, F&& f) -> decltype(f()) {
  for (;;) {
    try {
      return f();
    } catch (RuntimeError& error) {
      if (error.operation.empty()) error.operation = operation;
      if (Runtime::current().handleError(error) == ErrorChoice::Retry) continue;
      if constexpr (std::is_void_v<decltype(f())>) {
        return;
      } else {
        return decltype(f()){};
      }
    }
  }
}

}  // namespace vorn

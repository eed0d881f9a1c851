// The Runtime: start, the run of the main procedure, the end, and the default
// error handler with its error log.
#include "runtime/runtime.h"

#include <iostream>
#include <sstream>

#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/stream_backend.h"
#include "runtime/console/terminal_backend.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/signals.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/text_file.h"
#include "runtime/system_clock.h"
#include "runtime/table/cursor/work_areas.h"

namespace vorn {

namespace {

constexpr const char* kErrorLog = "error.log";
constexpr const char* kCloseWindowPrompt = "Press any key to close this window.";
constexpr const char* kCancel = "Cancel";
constexpr const char* kExitWithLog = "Exit with LOG file";
constexpr const char* kRetry = "Retry";
constexpr const char* kIgnore = "Ignore";

// The message's lines as alert lines.
std::string alertText(const std::string& message) {
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (char& c : text) {
    if (c == '\n') c = ';';
  }
  return text;
}

}  // namespace

Runtime::Runtime(std::unique_ptr<Backend> backend, std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
  if (installed_) throw RuntimeError(ErrorKind::Argument, "a runtime is already installed");
  console_ = std::make_unique<Console>(std::move(backend), *clock_, settings_);
  areas_ = std::make_unique<WorkAreas>(settings_, *clock_);
  installed_ = this;
}

Runtime::~Runtime() {
  try {
    closeAllTables(false);
  } catch (...) {
    // Nothing more can be done on the way out; what could not be written stays unwritten.
  }
  areas_.reset();
  preview_.reset();
  if (installed_ == this) installed_ = nullptr;
}

void Runtime::startPreview() {
  if (!preview_) preview_ = std::make_unique<platform::PreviewCopies>();
}

void Runtime::noneInstalled() { throw RuntimeError(ErrorKind::Argument, "no runtime is installed"); }

std::vector<std::string> Runtime::closeAllTables(bool rollBack) {
  areas_->holdForChecks(false);
  areas_->releaseParked();
  return areas_->closeAll(rollBack);
}

void Runtime::closeAllTablesForStop(bool rollBack) {
  for (std::string& name : closeAllTables(rollBack)) unwrittenAtStop_.push_back(std::move(name));
}

int Runtime::run(const std::function<void()>& main) {
  int status = kExitNormal;
  bool rollBack = false;
  try {
    try {
      main();
    } catch (const RuntimeError& escaped) {
      // An error outside every guarded operation: there is nothing to retry or skip.
      RuntimeError error = escaped;
      error.canRetry = false;
      error.canIgnore = false;
      handleError(error);
      status = kExitErrorHandler;
      rollBack = true;
    }
  } catch (const ProgramExit& exit) {
    status = exit.status;
    rollBack = exit.rollBack;
  }

  std::vector<std::string> unwritten = std::move(unwrittenAtStop_);
  try {
    for (std::string& name : closeAllTables(rollBack)) unwritten.push_back(std::move(name));
  } catch (const RuntimeError& error) {
    unwritten.push_back(error.file.empty() ? error.message() : error.file);
  }
  if (!unwritten.empty()) {
    std::string names;
    for (const std::string& name : unwritten) names += (names.empty() ? "" : ", ") + name;
    try {
      console_->alert("The last changes to these tables could not be written out:;" + names, {});
    } catch (const ProgramExit&) {
    }
    if (status == kExitNormal) status = kExitErrorHandler;
  }
  console_->flush();
  // Started in a console window of its own, the program takes the window with
  // it when it ends: the last screen (the alert's "Operation aborted!", the
  // report) waits for a key first, so that the operator can read why it ended.
  if (console_->backend().closesWithProgram() && platform::terminationRequests() == 0) {
    const int first = console_->maxRow() - static_cast<int>(linesAfterScreen_.size());
    for (size_t i = 0; i < linesAfterScreen_.size(); ++i) {
      console_->setPos(first + static_cast<int>(i), 0);
      console_->out(linesAfterScreen_[i]);
    }
    console_->setPos(console_->maxRow(), 0);
    console_->out(kCloseWindowPrompt);
    console_->waitKey(false);
  }
  // A run that a termination signal (or the terminal going away) ended did not end normally.
  if (status == kExitNormal && platform::terminationRequests() > 0) status = kExitStopped;
  return status;
}

ErrorChoice Runtime::handleError(const RuntimeError& raised) {
  RuntimeError error = raised;
  // In a preview every table and index is a private copy: a write that fails
  // fails there, and the operator must not think the data directory hurt.
  if (preview_ && error.note.empty())
    error.note = "This is a preview: the tables are read and written through vorn's private copies, and no file "
                 "of the data directory was changed.";
  std::vector<std::string> options{kCancel, kExitWithLog};
  int retry = 0;
  int ignore = 0;
  if (error.canRetry) {
    options.push_back(kRetry);
    retry = static_cast<int>(options.size());
  }
  if (error.canIgnore) {
    options.push_back(kIgnore);
    ignore = static_cast<int>(options.size());
  }
  int choice = 0;
  try {
    choice = console_->alert(alertText(error.message()), options);
  } catch (ProgramExit& exit) {
    // Ended while the alert waited (a termination signal): nothing half-done is written.
    exit.rollBack = true;
    if (exit.why.empty())
      exit.why = "a termination signal while the alert of the runtime error \"" +
                 alertAsOneLine(alertText(error.message())) + "\" waited";
    throw;
  }
  if (choice != 0 && choice == retry) return ErrorChoice::Retry;
  if (choice != 0 && choice == ignore) return ErrorChoice::Ignore;
  std::string answer = choice == 2 ? kExitWithLog : kCancel;
  if (choice == 2) {
    if (std::optional<std::string> failure = writeErrorLog(error)) {
      console_->alert("The error could not be written to " + std::string(kErrorLog) + ";" + *failure, {});
      answer += " (" + std::string(kErrorLog) + " could not be written)";
    }
  }
  const std::string why = alertAsOneLine(alertText(error.message()));
  throw ProgramExit{kExitErrorHandler, true, "the runtime error \"" + why + "\", answered " + answer};
}

std::string Runtime::errorLogEntry(const RuntimeError& error) {
  std::ostringstream log;
  log << "==== " << dateAndTime(clock_->today(), clock_->timeOfDay()) << " ====\n";
  // The message names the operation, the file, the field and the value where it has them.
  log << error.message() << "\n";
  if (error.operation.empty()) log << "Operation: -\n";
  if (error.file.empty()) log << "File: -\n";
  if (error.osError != 0) log << "System error number: " << error.osError << "\n";
  log << "Work areas:\n";
  std::vector<std::string> areas;
  try {
    areas = areas_->describe();
  } catch (const RuntimeError& e) {
    areas.push_back("(cannot be described: " + e.description + ")");
  }
  if (areas.empty()) log << "  (none open)\n";
  for (const std::string& line : areas) log << "  " << line << "\n";
  log << "Called from:\n";
  if (callChain_.empty()) log << "  (no procedure)\n";
  for (auto it = callChain_.rbegin(); it != callChain_.rend(); ++it) log << "  " << *it << "\n";
  log << "\n";
  return log.str();
}

std::optional<std::string> Runtime::writeErrorLog(const RuntimeError& error) {
  // The entry with the system's line ends; no file left behind (nor a part of
  // the entry) when it cannot be written.
  return platform::appendText(kErrorLog, errorLogEntry(error));
}

// ---------------------------------------------------------------- procedures

Procedure::Procedure(const char* name) { Runtime::current().callChain().push_back(name); }

Procedure::~Procedure() {
  Runtime* runtime = Runtime::installed();
  if (runtime && !runtime->callChain().empty()) runtime->callChain().pop_back();
}

// ---------------------------------------------------------------- the program

int runProgramOn(std::unique_ptr<Backend> backend, std::unique_ptr<Clock> clock,
                 const std::function<void()>& main, std::ostream& errors, bool backgroundFlush) {
  if (std::optional<std::string> why = backend->open()) {
    errors << "vorn: cannot start: " << *why << "\n";
    return kExitCannotStart;
  }
  try {
    std::vector<std::string> after;
    int status = kExitNormal;
    {
      Runtime runtime(std::move(backend), std::move(clock));
      runtime.areas().setBackgroundFlush(backgroundFlush);
      status = runtime.run(main);
      after = std::move(runtime.linesAfterScreen());
    }
    for (const std::string& line : after) errors << line << "\n";
    errors << std::flush;
    return status;
  } catch (const std::exception& e) {
    // Only after the Runtime (and with it the terminal) is gone.
    errors << "vorn: " << e.what() << "\n";
    return kExitErrorHandler;
  }
}

int runProgram(const std::function<void()>& main) {
  platform::installTerminationHandlers();
  const int status = runProgramOn(std::make_unique<TerminalBackend>(), systemClock(), main, std::cerr, true);
  platform::restoreTerminal();
  platform::removeTerminationHandlers();
  return status;
}

int runProgramWithoutScreen(const std::function<void()>& main) {
  platform::installTerminationHandlers();
  platform::interruptKeyStops();
  std::unique_ptr<Clock> clock = systemClock();
  auto backend = std::make_unique<StreamBackend>(std::cout, std::cerr, *clock);
  const int status = runProgramOn(std::move(backend), std::move(clock), main, std::cerr, true);
  platform::removeTerminationHandlers();
  return status;
}

}  // namespace vorn

// Exit statuses of the program.
#pragma once

namespace vorn {

enum ExitStatus : int {
  kExitNormal = 0,        // normal end, or the operator left the parameters screen
  kExitErrorHandler = 1,  // the default error handler ended the program
  kExitStopped = 2,       // the run stopped itself (_QUIT): not the data directory, a failed open, an interruption
  kExitCannotStart = 3,   // no terminal, screen too small, bad command line
  kExitSkipped = 4,       // the run ended, but a kind of data chosen was skipped: another program held its table
};

}  // namespace vorn

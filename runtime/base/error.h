// The one typed error of the runtime.
//
// The table engine, the decoders and the console raise RuntimeError. The
// contract functions catch it and hand it to the default error handler, which
// answers Retry (run the operation again), Ignore (the operation's empty result)
// or ends the program; ending unwinds as ProgramExit to the start-up code, which
// closes every table on the way out.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorn {

enum class ErrorKind {
  NoFile,      // a table or index file is missing
  Open,        // a file could not be opened (permissions, not a regular file ...)
  ReadOnly,    // the file or directory cannot be written
  Corrupt,     // a damaged or foreign file: header, record length, index page ...
  NoField,     // a field the program names is not in the table
  WrongType,   // a value or field of the wrong type
  NoFit,       // a value does not fit the field it is written to
  NoRecord,    // a write to the phantom record at end of file, no table in the area
  BadKey,      // an index key expression outside what the engine understands
  Io,          // a read or write of the operating system failed (disk full ...)
  Argument,    // a contract function called with an argument it cannot take
};

const char* errorKindName(ErrorKind kind);

// An error is raised in one expression: the kind and the description, then what
// it concerns, then what the operator may do about it:
//
//   throw RuntimeError(ErrorKind::Io, "write failed: " + text).inFile(name).withOsError(err).retryable();
//   throw RuntimeError(ErrorKind::Corrupt, "index page at offset ...").inFile(name).atOffset(page);
//
// Code that catches an error on its way out and knows more (the contract
// function, the file) sets the member directly and rethrows.
struct RuntimeError : std::runtime_error {
  RuntimeError(ErrorKind kind, std::string description);

  ErrorKind kind;
  std::string description;         // what went wrong, in words, e.g. "record length 120 does not match fields (118)"
  std::string operation;           // the contract function, e.g. "DBAPPEND", "FIELDPUT"
  std::string file;                // the file concerned, e.g. "imerch.dbf"
  std::optional<uint32_t> record;  // the record of that table concerned, when one is
  std::string field;               // the field concerned, if any
  std::string value;               // the value concerned, if any (Value::describe)
  std::optional<uint64_t> offset;  // where in the file the damage lies, when one place is at fault (the
                                   // description names it too)
  std::string note;                // a last line for the operator: what the error did not touch
  int osError = 0;                 // errno (GetLastError on Windows), when the operating system refused
  bool canRetry = false;           // repeating the operation may succeed (I/O errors)
  bool canIgnore = false;          // skipping the operation leaves the data consistent

  // The naming steps of the one expression that raises an error, each setting one member above.
  RuntimeError&& during(std::string function) && { return set(&RuntimeError::operation, std::move(function)); }
  RuntimeError&& inFile(std::string name) && { return set(&RuntimeError::file, std::move(name)); }
  RuntimeError&& inField(std::string name) && { return set(&RuntimeError::field, std::move(name)); }
  RuntimeError&& withValue(std::string described) && { return set(&RuntimeError::value, std::move(described)); }
  RuntimeError&& atOffset(uint64_t at) && { return set(&RuntimeError::offset, at); }
  RuntimeError&& withOsError(int err) && { return set(&RuntimeError::osError, err); }
  RuntimeError&& retryable() && { return set(&RuntimeError::canRetry, true); }
  RuntimeError&& ignorable() && { return set(&RuntimeError::canIgnore, true); }

  // One or more lines for the alert and the log: kind, description, operation, file, record, field, value.
  std::string message() const;

 private:
  // Sets one member and hands the error on, to the next step or to the throw.
  template <class Member, class Given>
  RuntimeError&& set(Member RuntimeError::*member, Given&& given) {
    this->*member = std::forward<Given>(given);
    return std::move(*this);
  }
};

// Thrown to end the program: by _QUIT() and by the default error handler. It is
// caught only by the start-up code, which closes every table and restores the terminal.
struct ProgramExit {
  int status;
  bool rollBack = false;   // true after a runtime error: records not yet written are dropped, not written half-done
  std::string why = {};    // after a runtime error: the error and the operator's answer, in one line
};

}  // namespace vorn

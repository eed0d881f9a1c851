/*
 * Turns a raised error into text for the operator and the log: the kind becomes a fixed word, and
 * each detail filled in by the time of the call adds one labelled line.
 */
#include "runtime/base/error.h"

namespace vorn {

const char* errorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoFile: return "NoFile";
    case ErrorKind::Open: return "Open";
    case ErrorKind::ReadOnly: return "ReadOnly";
    case ErrorKind::Corrupt: return "Corrupt";
    case ErrorKind::NoField: return "NoField";
    case ErrorKind::WrongType: return "WrongType";
    case ErrorKind::NoFit: return "NoFit";
    case ErrorKind::NoRecord: return "NoRecord";
    case ErrorKind::BadKey: return "BadKey";
    case ErrorKind::Io: return "Io";
    case ErrorKind::Argument: return "Argument";
  }
  // Reached only by a value outside the enumeration, since every enumerator returns above.
  return "Unknown";
}

// The base is initialised first and copies the text, so the member may then take it by move.
RuntimeError::RuntimeError(ErrorKind kind, std::string description)
    : std::runtime_error(description), kind(kind), description(std::move(description)) {}

std::string RuntimeError::message() const {
  std::string out = std::string("Error ") + errorKindName(kind) + ": " + description;
  if (!operation.empty()) out += "\nOperation: " + operation;
  if (!file.empty()) out += "\nFile: " + file;
  // Tested for presence, not for zero: record 0 would be printed.
  if (record) out += "\nRecord: " + std::to_string(*record);
  if (!field.empty()) out += "\nField: " + field;
  if (!value.empty()) out += "\nValue: " + value;
  if (!note.empty()) out += "\n" + note;
  return out;
}

}  // namespace vorn

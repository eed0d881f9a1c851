// The runtime settings that SET() changes. Owned by the Runtime.
#pragma once

#include <string>

namespace vorn {

// SET() numbers used by the program.
enum SetNumber : int {
  kSetDateFormat = 4,
  kSetEpoch = 5,
  kSetExclusive = 8,
  kSetDeleted = 11,
  kSetTypeahead = 14,
  kSetMessage = 36,
  kSetMcenter = 37,
  kSetCentury = 40,
};

struct Settings {
  std::string dateFormat = "mm/dd/yy";
  int epoch = 1900;
  bool century = false;
  bool exclusive = true;
  bool deleted = false;       // true: records marked deleted are hidden from navigation
  int typeahead = 50;
  int messageRow = 0;
  bool messageCentre = false;
  bool cancelKey = true;      // SETCANCEL
  int cursor = 1;             // SETCURSOR
};

}  // namespace vorn

// The file layer's fault seam in the shipped programs: no faults. The tests
// link test_hooks.cpp instead, which defines the same functions with hooks.
#include "runtime/platform/write_faults.h"

namespace vorn::platform::writeFaults {

size_t allowed(size_t n) { return n; }

void spent(size_t) {}

void completed(const std::string&) {}

void event(const FileEvent&) {}

bool syncAllowed(const std::string&) { return true; }

bool mappingAllowed() { return true; }

}  // namespace vorn::platform::writeFaults

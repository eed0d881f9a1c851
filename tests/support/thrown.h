// The RuntimeError an operation raises, for tests that look at its kind, file
// and flags.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "runtime/base/error.h"

namespace vorn::test {

// Runs `f` and returns the RuntimeError it throws (failing the test when it throws none).
inline RuntimeError thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e;
  }
  ADD_FAILURE() << "no RuntimeError thrown";
  return RuntimeError(ErrorKind::Argument, "none");
}

}  // namespace vorn::test

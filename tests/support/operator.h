// The operator's answers to vorn on a terminal, as the end-to-end tests type them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "tests/support/tmux.h"

namespace vorn::test {

inline constexpr const char* kModePrompt = "Only un-expense negative standard stock from one branch:";

// Answers the parameters screen for a whole run of `branch` up to the
// confirmation, which is left waiting for its answer.
::testing::AssertionResult ReachConfirmation(TmuxSession& vorn, std::string_view branch);

// Answers the parameters screen for a whole run of `branch` with every other
// answer at its first-pass value (N to the mode question, the branch, Page Down
// over the rest of the form, Y to the confirmation).
::testing::AssertionResult StartFullRun(TmuxSession& vorn, std::string_view branch);

// Waits for the deletion report, then answers its two prompts.
::testing::AssertionResult LeaveReport(TmuxSession& vorn,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace vorn::test

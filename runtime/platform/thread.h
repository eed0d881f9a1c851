// A thread of the runtime's own that never takes a signal: the program's
// termination and terminal signals keep going to the main thread, which waits
// on the keyboard and knows what to do with them.
#pragma once

#include <functional>
#include <thread>

namespace vorn::platform {

std::thread startQuietThread(std::function<void()> body);

}  // namespace vorn::platform

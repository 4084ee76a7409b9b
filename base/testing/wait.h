// Waiting in tests for something another task or process does, without betting on how fast
// it is: a condition looked at again every `period` up to a generous limit, which only a
// fault reaches. A condition that lists processes or opens files wants a longer period
// than the default, so that the waiting does not take the machine from what it waits for.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norva::testing {

struct WaitOptions {
  std::chrono::milliseconds limit = std::chrono::seconds(30);
  std::chrono::microseconds period = std::chrono::milliseconds(1);
};

// True once `condition()` holds; false when it still does not after `options.limit`.
inline bool WaitUntil(const std::function<bool()>& condition, WaitOptions options = {}) {
  const auto giveUp = std::chrono::steady_clock::now() + options.limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(options.period);
  }
  return true;
}

}  // namespace norva::testing

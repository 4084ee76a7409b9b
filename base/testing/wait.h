// Waiting in tests for something another task does, without betting on how fast it is: a
// condition looked at again and again up to a generous limit, which only a fault reaches.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace norva::testing {

// True once `condition()` holds; false when it still does not after `limit`.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace norva::testing

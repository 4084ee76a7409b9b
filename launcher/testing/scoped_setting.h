// Changes a runtime setting for one test and puts the old value back afterwards.
#pragma once

#include <atomic>

namespace norva::launcher {

template <typename T>
class ScopedSetting {
 public:
  ScopedSetting(std::atomic<T>& setting, T value) : setting_(setting), old_(setting.load()) {
    setting_.store(value);
  }
  ~ScopedSetting() { setting_.store(old_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::atomic<T>& setting_;
  T old_;
};

}  // namespace norva::launcher

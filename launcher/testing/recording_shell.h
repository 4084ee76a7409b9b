// A web shell without a window for tests of the web host: the UI thread is whichever
// thread dispatches, and every script and window call is recorded.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/web_shell.h"

namespace norva::launcher {

class RecordingShell : public platform::WebShell {
 public:
  void Bind(std::string_view name, Binding fn) override {
    std::lock_guard lock(mu);
    bindings.emplace_back(std::string(name), std::move(fn));
  }
  void Navigate(std::string_view url) override { Record("navigate " + std::string(url)); }
  void Eval(std::string_view script) override {
    std::lock_guard lock(mu);
    scripts.emplace_back(script);
  }
  void Dispatch(std::function<void()> fn) override { fn(); }
  void SetTitle(std::string_view title) override { Record("title " + std::string(title)); }
  void Minimize() override { Record("minimize"); }
  void StartDrag() override { Record("drag"); }
  void Close() override { Record("close"); }
  void Destroy() override { Record("destroy"); }
  void Run() override {}

  std::vector<std::string> Scripts() {
    std::lock_guard lock(mu);
    return scripts;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }

  std::mutex mu;
  std::vector<std::string> scripts;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, Binding>> bindings;

 private:
  void Record(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
  }
};

}  // namespace norva::launcher

// The page's side of the web shells' bound functions, one contract for every shell: a
// page call posts [call id, name, arguments as JSON text] to the native side and returns a
// promise, which the native side settles with the result's JSON text or an error text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/web_shell.h"

namespace norva::platform {

// The script that sets the bridge up, to run before any script of the page. `post` is a
// JavaScript expression for the function that hands a message to the native side.
std::string BridgeScript(std::string_view post);
// The script that defines the page-global function `name` as a call through the bridge.
std::string BindScript(std::string_view name);
// The script that settles the page's call `id` with `result`.
std::string SettleScript(int id, const Expected<std::string>& result);
// `text` as a JavaScript string literal.
std::string ScriptString(std::string_view text);

// The folder of the page at `url`: its address up to the last "/". Bound functions answer
// only documents from the folder of the page the shell was sent to, not pages the view was
// led away to.
std::string PageFolder(std::string_view url);
bool FromPageFolder(std::string_view document, std::string_view folder);

struct BridgeCall {
  int id = 0;
  std::string name;
  std::string args;  // a JSON array, as the page passed it
};
// A posted message in its JSON form; empty when it is not a bridge call.
std::optional<BridgeCall> ParseBridgeCall(std::string_view json);

// The native side's bound functions, by name. On the UI thread only.
class BoundFunctions {
 public:
  void Add(std::string_view name, WebShell::Binding fn);
  // The function's result; an error that names the function when it was never bound.
  Expected<std::string> Call(std::string_view name, std::string_view args) const;

 private:
  std::map<std::string, WebShell::Binding, std::less<>> functions_;
};

}  // namespace norva::platform

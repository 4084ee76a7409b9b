#include "platform/web_bridge.h"

#include <nlohmann/json.hpp>

namespace norva::platform {

namespace {

constexpr std::string_view kBridgeHead = R"JS((() => {
  const post = )JS";
constexpr std::string_view kBridgeTail = R"JS(;
  const pending = new Map();
  let last = 0;
  const bridge = {
    call(name, args) {
      return new Promise((resolve, reject) => {
        const id = ++last;
        pending.set(id, { resolve, reject });
        post([id, name, JSON.stringify(args)]);
      });
    },
    settle(id, ok, text) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (!ok) return call.reject(new Error(text));
      try {
        call.resolve(JSON.parse(text));
      } catch (e) {
        call.reject(e);
      }
    },
  };
  Object.defineProperty(window, '__norvaBridge', { value: Object.freeze(bridge) });
})();)JS";

}  // namespace

std::string BridgeScript(std::string_view post) {
  std::string script(kBridgeHead);
  script += post;
  script += kBridgeTail;
  return script;
}

std::string BindScript(std::string_view name) {
  const std::string quoted = ScriptString(name);
  return "window[" + quoted + "] = (...args) => window.__norvaBridge.call(" + quoted + ", args);";
}

std::string SettleScript(int id, const Expected<std::string>& result) {
  const std::string text = result ? *result : result.error().Message();
  return "window.__norvaBridge.settle(" + std::to_string(id) + ", " + (result ? "true" : "false") +
         ", " + ScriptString(text) + ")";
}

std::string ScriptString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::optional<BridgeCall> ParseBridgeCall(std::string_view json) {
  const nlohmann::json message = nlohmann::json::parse(json, nullptr, false);
  if (!message.is_array() || message.size() != 3 || !message[0].is_number_integer() ||
      !message[1].is_string() || !message[2].is_string()) {
    return std::nullopt;
  }
  return BridgeCall{message[0].get<int>(), message[1].get<std::string>(),
                    message[2].get<std::string>()};
}

void BoundFunctions::Add(std::string_view name, WebShell::Binding fn) {
  functions_.insert_or_assign(std::string(name), std::move(fn));
}

Expected<std::string> BoundFunctions::Call(std::string_view name, std::string_view args) const {
  const auto function = functions_.find(name);
  if (function == functions_.end()) {
    return std::unexpected(Error::New("no function " + std::string(name)));
  }
  return function->second(args);
}

std::string PageFolder(std::string_view url) {
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(0, slash + 1));
}

bool FromPageFolder(std::string_view document, std::string_view folder) {
  return !folder.empty() && document.starts_with(folder);
}

}  // namespace norva::platform

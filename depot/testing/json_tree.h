// A JSON reader handler that keeps everything, as a tree, so that the streaming reader can be
// compared with an independent parser.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "depot/json_reader.h"

namespace norva::depot::testing {

class TreeHandler : public JSONHandler {
 public:
  nlohmann::json root;

  bool Want() override { return true; }
  Error Begin(bool list) override {
    nlohmann::json& v = place();
    v = list ? nlohmann::json::array() : nlohmann::json::object();
    open_.push_back(&v);
    return {};
  }
  Error End() override {
    open_.pop_back();
    return {};
  }
  Error Key(std::string_view name) override {
    key_ = name;
    return {};
  }
  Expected<JSONString> String() override {
    nlohmann::json& v = place();
    v = std::string();
    return JSONString{&v.get_ref<std::string&>(), std::string::npos};
  }
  Error Integer(std::int64_t n) override {
    place() = n;
    return {};
  }
  Error Other(std::string_view text) override {
    place() = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    return {};
  }

 private:
  nlohmann::json& place() {
    if (open_.empty()) return root;
    nlohmann::json& in = *open_.back();
    if (in.is_array()) return in.emplace_back();
    return in[key_];
  }

  std::vector<nlohmann::json*> open_;
  std::string key_;
};

}  // namespace norva::depot::testing

// What the operator's commands of norva-release share: their flags, the sizes they print
// and the pace of their progress lines on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"

namespace norva::tools {

struct Flags {
  std::map<std::string, std::string> values;              // "--name VALUE" or "--name=VALUE"
  std::set<std::string> switches;                         // "--name"
  std::vector<std::string> words;                         // everything else, in order
  std::map<std::string, std::vector<std::string>> lists;  // the repeatable flags' values

  std::string value(const std::string& name) const;
  bool has(const std::string& name) const {
    return values.contains(name) || switches.contains(name);
  }
};

// Nothing on an unknown flag, a repeated one (but those in `repeatable`, which are valued
// and gathered in `lists`) or a value missing at the end.
std::optional<Flags> ParseFlags(const std::vector<std::string>& args,
                                const std::set<std::string>& valued,
                                const std::set<std::string>& switches,
                                const std::set<std::string>& repeatable = {});

// "12.3 MiB" below a GiB, "1.25 GiB" from there on.
std::string Amount(std::int64_t bytes);

// At most one progress line a second; the first call always passes.
class Pace {
 public:
  bool due();

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace norva::tools

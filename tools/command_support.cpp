/*
 * Sorts command-line arguments into plain words, switches, single values and repeatable lists, and
 * helps commands print byte amounts and limit how often they report progress.
 */
#include "tools/command_support.h"

#include <fmt/format.h>

namespace norva::tools {

// An absent flag and one given an empty value both yield an empty string; look in values to tell
// them apart.
std::string Flags::value(const std::string& name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::string() : it->second;
}

std::optional<Flags> ParseFlags(const std::vector<std::string>& args,
                                const std::set<std::string>& valued,
                                const std::set<std::string>& switches,
                                const std::set<std::string>& repeatable) {
  Flags flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      flags.words.emplace_back(arg);
      continue;
    }
    arg.remove_prefix(2);
    const std::string name(arg.substr(0, arg.find('=')));
    if (flags.has(name)) return std::nullopt;
    if (switches.contains(name) && arg.size() == name.size()) {
      flags.switches.insert(name);
      continue;
    }
    if (!valued.contains(name) && !repeatable.contains(name)) return std::nullopt;
    std::string value;
    // For "sample=50" the name has 6 characters, so the value starts at 7. "sample=" gives an
    // empty value.
    if (arg.size() > name.size()) {
      value = std::string(arg.substr(name.size() + 1));
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return std::nullopt;
    }
    if (repeatable.contains(name)) {
      flags.lists[name].push_back(std::move(value));
    } else {
      flags.values[name] = std::move(value);
    }
  }
  return flags;
}

// 512 MiB prints as "512.0 MiB", 1536 MiB as "1.50 GiB".
std::string Amount(std::int64_t bytes) {
  if (bytes < (std::int64_t{1} << 30)) return fmt::format("{:.1f} MiB", bytes / 1048576.0);
  return fmt::format("{:.2f} GiB", bytes / 1073741824.0);
}

// The first call passes. Refused calls leave last_ alone, so frequent callers still get through
// about once a second.
bool Pace::due() {
  const auto now = Clock::now();
  if (last_ && now - *last_ < std::chrono::seconds(1)) return false;
  last_ = now;
  return true;
}

}  // namespace norva::tools

// The patch server's status document and its news items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::launcher {

// One news item, as the status feed gives it and as the web model carries it.
struct stiri {
  std::string Date, Title, Text;
  bool operator==(const stiri&) const = default;
};

struct starea {
  std::string version;
  std::string buildId;
  bool online = false;  // game.online; a document without "game" counts as offline
  std::vector<stiri> news;
  std::string notice;
  std::int64_t downloading = 0;
};

// Decodes one status document; nullopt when the body is not one.
std::optional<starea> decodeazaStarea(std::string_view body);

}  // namespace norva::launcher

#include "platform/system.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace norva::platform {

std::optional<std::string> HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

Expected<Path> ExecutablePath() {
  std::error_code ec;
  Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(Errorf("cannot find the running executable: {}", ec.message()));
  return exe;
}

Path UserCacheFolder() {
  // A relative $XDG_CACHE_HOME is invalid by the XDG rules and must be ignored.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return Path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return Path(home) / ".cache";
  return {};
}

}  // namespace norva::platform

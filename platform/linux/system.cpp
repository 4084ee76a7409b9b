#include "platform/system.h"

#include <sys/resource.h>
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

// The link follows renames of the running file: read once, at start (system.cpp).
Expected<Path> detail::ReadExecutablePath() {
  std::error_code ec;
  Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(Errorf("cannot find the running executable: {}", ec.message()));
  return exe;
}

ExecutableFormat NativeExecutableFormat() {
  return ExecutableFormat::kElf;
}

Error RaiseDescriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SystemError("getrlimit", errno);
  rlim_t most = limit.rlim_max;
  // An unlimited hard limit still stops at the kernel's own ceiling.
  if (most == RLIM_INFINITY) {
    auto ceiling = ReadFile("/proc/sys/fs/nr_open");
    if (!ceiling) return ceiling.error();
    most = std::strtoull(ceiling->c_str(), nullptr, 10);
  }
  if (most == 0 || limit.rlim_cur >= most) return {};
  limit.rlim_cur = most;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return SystemError("setrlimit", errno);
  return {};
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

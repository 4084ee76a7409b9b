#include "platform/held_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace norva::platform {

Expected<HeldFile> HeldFile::Open(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SystemError("open " + PathToUtf8(path), errno));
  HeldFile held;
  held.path_ = path;
  held.handle_.reset(fd);
  return held;
}

Expected<std::string> HeldFile::ReadAll() const {
  std::string out;
  char block[64 * 1024];
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(handle_.get()), block, sizeof block,
                              static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(SystemError("read " + PathToUtf8(path_), errno));
    if (n == 0) return out;
    out.append(block, static_cast<std::size_t>(n));
  }
}

}  // namespace norva::platform

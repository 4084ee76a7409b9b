#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_lock.h"

namespace norva {

const Error ErrLocked = Error::New("held by another process");

Expected<FileLock> FileLock::TryLock(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(SystemError("open " + PathToUtf8(path), errno));
  FileLock lock;
  lock.handle_.reset(fd);
  // flock locks belong to the open file, so a second lock in this process is refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return std::unexpected(Wrapf(ErrLocked, "{}", PathToUtf8(path)));
    return std::unexpected(SystemError("lock " + PathToUtf8(path), err));
  }
  return lock;
}

}  // namespace norva

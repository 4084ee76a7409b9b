// A named object is a file in a folder only this user can reach; holding the object is
// holding a shared lock on the file's first byte. Locks of open file descriptions (OFD locks)
// go with the descriptor, so two handles in one process count as two holders, and the system
// drops them when the process ends, however it ends.
#include "platform/named_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/files.h"

namespace norva::platform {

namespace {

Expected<Path> PrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid()) {
    return Path(runtime);
  }
  std::error_code ec;
  const Path folder =
      std::filesystem::temp_directory_path(ec) / fmt::format("norva-{}", ::getuid());
  if (ec) return std::unexpected(Errorf("no folder for named objects: {}", ec.message()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(SystemError("mkdir " + folder.string(), errno));
  }
  // Another user could have made it first: use it only when it is ours alone.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return std::unexpected(Errorf("{} is not a private folder", folder.string()));
  }
  return folder;
}

// Every byte outside [A-Za-z0-9._-] as %XX, so that any name is one file name of its own.
std::string FileName(std::string_view name) {
  std::string out = "norva-";
  for (const unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out + ".lock";
}

Expected<int> OpenFile(std::string_view name, bool create) {
  const Path folder = NORVA_TRY(PrivateFolder());
  const Path path = folder / FileName(name);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    const std::string message = SystemError(fmt::format("named object {}", name), err).message();
    if (err == ENOENT) return std::unexpected(Error::Wrap(message, ErrNotExist));
    return std::unexpected(Error::New(message));
  }
  return fd;
}

struct flock FirstByte(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return lock;
}

// True when the lock was set; false with errno set otherwise.
bool Lock(int fd, short type, bool wait) {
  struct flock lock = FirstByte(type);
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool HeldElsewhere(int fd) {
  struct flock lock = FirstByte(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

Error LockError(std::string_view name) {
  return SystemError(fmt::format("named object {}: lock", name), errno);
}

}  // namespace

Expected<NamedObject> NamedObject::Create(std::string_view name) {
  const int fd = NORVA_TRY(OpenFile(name, true));
  NamedObject object;
  object.handle_ = fd;
  // The exclusive lock succeeds for exactly one of several creators while nobody holds the
  // object; turning it into a shared one replaces it in one step, with no gap.
  if (Lock(fd, F_WRLCK, false)) {
    object.existed_ = false;
  } else if (errno == EAGAIN || errno == EACCES) {
    object.existed_ = true;
  } else {
    return std::unexpected(LockError(name));
  }
  if (!Lock(fd, F_RDLCK, true)) return std::unexpected(LockError(name));
  return object;
}

Expected<NamedObject> NamedObject::Open(std::string_view name) {
  const int fd = NORVA_TRY(OpenFile(name, false));
  NamedObject object;
  object.handle_ = fd;
  if (!HeldElsewhere(fd)) {
    return std::unexpected(
        Error::Wrap(fmt::format("named object {}: none exists", name), ErrNotExist));
  }
  if (!Lock(fd, F_RDLCK, true)) return std::unexpected(LockError(name));
  return object;
}

void NamedObject::close() {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

}  // namespace norva::platform

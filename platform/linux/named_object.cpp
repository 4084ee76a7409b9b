// A named object is a file in a folder only this user can reach; holding the object is
// holding a shared lock on the file's first byte. Locks of open file descriptions (OFD locks)
// go with the descriptor, so two handles in one process count as two holders, and the system
// drops them when the process ends, however it ends. The last holder to close removes the
// file, under an exclusive lock; whoever opened the file just before that finds it unnamed
// once it holds its lock, and starts over with a new file. (A file left by a process that
// was killed is taken over by the next holder and removed by the last.)
#include "platform/named_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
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

Expected<Path> FilePath(std::string_view name) {
  return NORVA_TRY(PrivateFolder()) / FileName(name);
}

Expected<int> OpenFile(const Path& path, std::string_view name, bool create) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    const std::string message = SystemError(fmt::format("named object {}", name), err).Message();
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

// True while the descriptor's file is the one at `path`, not one its last holder removed.
bool StillNamed(int fd, const Path& path) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The path the descriptor was opened with, while the file still has it.
std::optional<Path> PathOf(int fd) {
  std::error_code ec;
  Path path = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", fd), ec);
  if (ec || !StillNamed(fd, path)) return std::nullopt;
  return path;
}

}  // namespace

Expected<NamedObject> NamedObject::Create(std::string_view name) {
  const Path path = NORVA_TRY(FilePath(name));
  for (;;) {
    NamedObject object;
    object.handle_.reset(NORVA_TRY(OpenFile(path, name, true)));
    const int fd = static_cast<int>(object.handle_.get());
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
    if (StillNamed(fd, path)) return object;
  }
}

Expected<NamedObject> NamedObject::Open(std::string_view name) {
  const Path path = NORVA_TRY(FilePath(name));
  for (;;) {
    NamedObject object;
    object.handle_.reset(NORVA_TRY(OpenFile(path, name, false)));
    const int fd = static_cast<int>(object.handle_.get());
    if (!HeldElsewhere(fd)) {
      return std::unexpected(
          Error::Wrap(fmt::format("named object {}: none exists", name), ErrNotExist));
    }
    if (!Lock(fd, F_RDLCK, true)) return std::unexpected(LockError(name));
    if (StillNamed(fd, path)) return object;
  }
}

void detail::NamedObjectTraits::Close(std::intptr_t handle) noexcept {
  const int fd = static_cast<int>(handle);
  // Only the last holder gets the exclusive lock; it removes the file while holding it.
  if (Lock(fd, F_WRLCK, false)) {
    if (auto path = PathOf(fd)) ::unlink(path->c_str());
  }
  ::close(fd);
}

}  // namespace norva::platform

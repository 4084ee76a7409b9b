// The file module over POSIX system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/files.h"

namespace norva {

namespace {

// The error code is passed in, so it is read from errno before formatting or strerror can change
// it. ENOENT and ENOTDIR both wrap ErrNotExist: a path that runs through a plain file is as absent
// as a missing name.
Error PathError(std::string_view op, const Path& path, int err) {
  std::string message = fmt::format("{} {}: {}", op, PathToUtf8(path), std::strerror(err));
  if (err == ENOENT || err == ENOTDIR) return Error::Wrap(std::move(message), ErrNotExist);
  if (err == EEXIST) return Error::Wrap(std::move(message), ErrExist);
  return Error::New(std::move(message));
}

// A pipe, socket or device matches no branch and keeps the kind a new FileInfo starts with.
FileInfo InfoFrom(const struct stat& st) {
  FileInfo info;
  info.size = st.st_size;
  // The seconds are widened before multiplying, since the product needs 64 bits: 1'700'000'000 s
  // and 5 ns give 1'700'000'000'000'000'005.
  info.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileKind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileKind::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileKind::kSymlink;
  }
  return info;
}

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

Expected<FileInfo> Stat(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(PathError("stat", path, errno));
  return InfoFrom(st);
}

// A link in last place is described itself, so a dangling link succeeds here while Stat reports
// ErrNotExist.
Expected<FileInfo> Lstat(const Path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(PathError("lstat", path, errno));
  return InfoFrom(st);
}

Expected<FileHandle> FileHandle::Open(const Path& path, OpenMode mode) {
  // Close-on-exec keeps the descriptor out of programs started later.
  int flags = O_CLOEXEC;
  flags |= mode.write ? (mode.read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (mode.create) flags |= O_CREAT;
  if (mode.truncate) flags |= O_TRUNC;
  // With O_CREAT, O_EXCL fails with EEXIST for a name that exists, even as a link. O_NOFOLLOW
  // refuses a link in last place without create too.
  if (mode.exclusive) flags |= O_EXCL | O_NOFOLLOW;
  if (mode.append) flags |= O_APPEND;
  int fd;
  do {
    // The permissions matter only when the call creates the file, and the process umask narrows
    // them.
    fd = ::open(path.c_str(), flags, mode.permissions);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  FileHandle f;
  f.path_ = path;
  f.handle_.reset(fd);
  return f;
}

// Makes one successful read, which may return fewer than `n` bytes; 0 means the end of the file
// when `n` is not 0.
Expected<std::size_t> FileHandle::Read(void* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(Fd(handle_.get()), buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(PathError("read", path_, errno));
  }
}

// pread leaves the file position alone, so this can be mixed with Read. Short reads are continued
// until `n` bytes have arrived.
Error FileHandle::ReadExactAt(void* buf, std::size_t n, std::int64_t offset) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(Fd(handle_.get()), p, n, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path_, errno);
    }
    // Without this check the loop would spin forever at the end. Three bytes at offset 8 of a
    // 10-byte file read 2, then 0, and fail with `buf` partly filled.
    if (got == 0) return Errorf("read {}: unexpected end of file", PathToUtf8(path_));
    p += got, n -= got, offset += got;
  }
  return {};
}

// One write may take only part of the data, so the loop goes on with the rest. After an error the
// earlier parts stay written.
Error FileHandle::WriteAll(const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ::write(Fd(handle_.get()), p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path_, errno);
    }
    p += put, n -= put;
  }
  return {};
}

Error FileHandle::Sync() {
  if (::fsync(Fd(handle_.get())) != 0) return PathError("sync", path_, errno);
  return {};
}

void FileHandle::StartWriteback(std::int64_t offset, std::int64_t length) {
#ifdef __linux__
  ::sync_file_range(Fd(handle_.get()), offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)offset, (void)length;
#endif
}

Expected<FileInfo> FileHandle::Info() {
  struct stat st;
  if (::fstat(Fd(handle_.get()), &st) != 0) return std::unexpected(PathError("stat", path_, errno));
  return InfoFrom(st);
}

Error FileHandle::Close() {
  if (!handle_) return {};
  // Released before closing, so the handle is empty whatever close returns, and a second Close
  // cannot hit a descriptor number that was reused.
  const int fd = Fd(handle_.release());
  if (::close(fd) != 0 && errno != EINTR) return PathError("close", path_, errno);
  return {};
}

Error Rename(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    // Saved first, because converting the paths may change errno.
    const int err = errno;
    return Errorf("rename {} {}: {}", PathToUtf8(from), PathToUtf8(to), std::strerror(err));
  }
  return {};
}

// Removes a link itself, not its target.
Error RemoveFile(const Path& path) {
  if (::unlink(path.c_str()) != 0) return PathError("remove", path, errno);
  return {};
}

// Works from the deepest existing folder down: for a/b/c with only a present, the inner calls stop
// at a, then b and c are made in turn.
Error MakeDirs(const Path& path, int permissions) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return PathError("mkdir", path, ENOTDIR);
  }
  // The root is its own parent, so the comparison ends the recursion there.
  if (path.has_parent_path() && path.parent_path() != path) {
    if (Error e = MakeDirs(path.parent_path(), permissions)) return e;
  }
  // EEXIST is accepted because another process may make the folder between the stat and this call.
  if (::mkdir(path.c_str(), permissions) != 0 && errno != EEXIST) {
    return PathError("mkdir", path, errno);
  }
  return {};
}

Expected<std::vector<std::string>> ListDir(const Path& path) {
  std::error_code ec;
  std::vector<std::string> names;
  // The error_code forms do not throw for system errors; a failed increment ends the loop and is
  // reported below, dropping the names gathered so far.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(PathToUtf8(it->path().filename()));
  }
  if (ec) {
    return std::unexpected(ec == std::errc::no_such_file_or_directory ||
                                   ec == std::errc::not_a_directory
                               ? PathError("open", path, ec.value())
                               : Errorf("open {}: {}", PathToUtf8(path), ec.message()));
  }
  // The system lists entries in no fixed order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

Error SetModTime(const Path& path, std::int64_t mtimeNs) {
  struct timespec times[2];
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[0].tv_sec = 0;
  times[1].tv_sec = mtimeNs / 1'000'000'000;
  times[1].tv_nsec = mtimeNs % 1'000'000'000;
  // Division rounds towards zero, but utimensat wants nanoseconds from 0 to 999'999'999. For
  // -1'234'567'891 the parts -1 and -234'567'891 become -2 and 765'432'109.
  if (times[1].tv_nsec < 0) times[1].tv_sec -= 1, times[1].tv_nsec += 1'000'000'000;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return PathError("chtimes", path, errno);
  return {};
}

Error MarkExecutable(const Path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  // Copies each read bit to the execute bit of the same class: 0644 becomes 0755 and 0600 becomes
  // 0700.
  const mode_t mode = st.st_mode | ((st.st_mode & 0444) >> 2);
  // The mask drops the file type bits, which chmod does not take.
  if (mode != st.st_mode && ::chmod(path.c_str(), mode & 07777) != 0) {
    return PathError("chmod", path, errno);
  }
  return {};
}

bool WindowsFileNames() {
  return false;
}

}  // namespace norva

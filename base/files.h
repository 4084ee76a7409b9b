// Files: information, reads and positioned reads, writes with sync, renames over existing
// files, and atomic replacement. OS paths are std::filesystem::path; the program's own
// paths are UTF-8 text, converted only through PathFromUtf8 / PathToUtf8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unique_handle.h"

namespace norva {

using Path = std::filesystem::path;

Path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const Path& path);

// Wrapped by every error that means "no such file or folder" (also a missing parent).
extern const Error ErrNotExist;  // "file does not exist"
// Wrapped by the error of an exclusive create that found the file present.
extern const Error ErrExist;  // "file already exists"

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // nanoseconds since 1970-01-01 00:00:00 UTC
  FileKind kind = FileKind::kOther;
};

// Follows links.
Expected<FileInfo> Stat(const Path& path);
// Describes a link itself.
Expected<FileInfo> Lstat(const Path& path);

struct OpenMode {
  bool read = true;
  bool write = false;
  bool create = false;
  bool truncate = false;
  bool exclusive = false;  // fail when anything, a link included, stands at the name
  int permissions = 0666;  // for a created file, where the platform has modes
  bool append = false;     // every write goes to the end of the file, also with other writers

  static OpenMode ReadOnly() { return {}; }
  // Created or truncated, for reading and writing.
  static OpenMode Replace(int permissions = 0666) {
    return {true, true, true, true, false, permissions};
  }
  // Created when missing, written only at its end.
  static OpenMode Append(int permissions = 0666) {
    return {false, true, true, false, false, permissions, true};
  }
};

// An open file; closed when destroyed. Not shared between tasks.
class FileHandle {
 public:
  static Expected<FileHandle> Open(const Path& path, OpenMode mode = OpenMode::ReadOnly());

  FileHandle() = default;

  bool isOpen() const;
  // Reads up to `n` bytes at the current position; 0 at the end.
  Expected<std::size_t> Read(void* buf, std::size_t n);
  // Reads exactly `n` bytes at `offset` without moving the position; a short file is an
  // error.
  Error ReadExactAt(void* buf, std::size_t n, std::int64_t offset);
  Error WriteAll(const void* buf, std::size_t n);
  Error Sync();
  // Asks the system to start writing the data in [offset, offset + length) to the disk
  // and returns at once, so that a later sync has less left to wait for. Only a hint:
  // where the system has no such request, nothing happens.
  void StartWriteback(std::int64_t offset, std::int64_t length);
  Expected<FileInfo> Info();
  // Closes now and reports the close error; the destructor closes silently.
  Error Close();

 private:
  Path path_;
  SystemHandle handle_;  // the destructor closes silently
};

Expected<std::string> ReadFile(const Path& path);
// The first `max` bytes of a file (all when shorter).
Expected<std::string> ReadFileHead(const Path& path, std::size_t max);
// The last `max` bytes of a file (all when shorter), read without loading the rest.
Expected<std::string> ReadFileTail(const Path& path, std::size_t max);

// Creates or truncates the file and writes `data` (not atomic).
Error WriteFile(const Path& path, std::string_view data, int permissions = 0644);

struct AtomicWrite {
  std::string tempSuffix = ".tmp";
  int filePermissions = 0644;
  int folderPermissions = 0755;
  bool sync = false;          // sync the data before the rename
  bool createFolders = true;  // create the missing folders on the way (else an error)
};
// Writes `data` beside `path` under a temporary name (path + suffix, or a unique variant
// of it when another writer holds that name) and renames it over `path`. The destination
// is either the old file or the complete new one; the temporary file never outlives a
// failure.
Error WriteFileAtomically(const Path& path, std::string_view data, const AtomicWrite& options = {});

// Renames, replacing an existing file at `to`.
Error Rename(const Path& from, const Path& to);
// Removes a file (not a folder).
Error RemoveFile(const Path& path);
// Removes a folder with everything in it; a missing folder is no error. Never follows a
// link: one at `path` or inside the folder is removed as a link, nothing it points to.
Error RemoveAll(const Path& path);
// RemoveAll of `root`/`rel`, where no folder of `rel` is followed either: the first link on
// the way is removed as a link and the removal ends there.
Error RemoveAllBeneath(const Path& root, const Path& rel);
// Removes whatever stands at `path` (a link as a link) and creates a new empty file there
// for reading and writing, without following a link at that name: one planted in between
// makes it fail.
Expected<FileHandle> CreateFresh(const Path& path, int permissions = 0666);
// Creates the folder and its missing parents.
Error MakeDirs(const Path& path, int permissions = 0755);
// Entry names of a folder, sorted by byte order.
Expected<std::vector<std::string>> ListDir(const Path& path);
Error SetModTime(const Path& path, std::int64_t mtimeNs);
// Lets the file be run as a program (Linux: an execute bit beside each read bit; releases
// carry no file modes). Nothing to do on Windows.
Error MarkExecutable(const Path& path);

// Whether this system's folders follow Windows's rules for names.
bool WindowsFileNames();

// The lexically cleaned form of a path (no ".", resolved "..", no doubled separators).
Path CleanPath(const Path& path);

}  // namespace norva

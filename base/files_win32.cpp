// The file module over Win32. Every file is opened sharing reading, writing and deletion,
// so that a file this program reads can still be read by others and renamed or replaced by
// this program; a file that another program holds open without sharing deletion cannot be
// replaced, which is Windows' rule. Handles are never inherited by started processes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/win32.h"

namespace norva {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// FILETIME counts 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116'444'736'000'000'000;
constexpr std::int64_t kNanosPerTick = 100;
// How long a replacement refused because the target is open is tried again, 1, 2, 4, ...
// at most 50 ms apart. A limit in time, not in tries: writers that replace one file at the
// same moment take turns, and under load one of them may lose many turns in a row.
constexpr auto kRenameLimit = std::chrono::seconds(3);

Error PathError(std::string_view op, const Path& path, DWORD code) {
  return Win32Error(fmt::format("{} {}", op, PathToUtf8(path)), code);
}

Error LastPathError(std::string_view op, const Path& path) {
  return PathError(op, path, GetLastError());
}

HANDLE Native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::int64_t NanosFromFileTime(const FILETIME& ft) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - kFileTimeAtUnixEpoch) * kNanosPerTick;
}

FILETIME FileTimeFromNanos(std::int64_t unix_nanos) {
  // Rounded down to the tick, also before 1970.
  std::int64_t ticks = unix_nanos / kNanosPerTick;
  if (unix_nanos % kNanosPerTick < 0) ticks -= 1;
  const auto value = static_cast<std::uint64_t>(ticks + kFileTimeAtUnixEpoch);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// A handle for reading a file's or folder's information only; it conflicts with no
// other program's sharing.
Win32Handle InfoHandle(const Path& path, DWORD access, bool follow_links) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders too
  if (!follow_links) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return Win32Handle(
      CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

bool IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

Expected<FileInfo> InfoOf(HANDLE handle, bool describe_links, std::string_view op,
                          const Path& path) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) {
    return std::unexpected(LastPathError(op, path));
  }
  FileInfo info;
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                        data.nFileSizeLow);
  info.mtimeNs = NanosFromFileTime(data.ftLastWriteTime);
  if (describe_links && IsLink(handle)) {
    info.kind = FileKind::kSymlink;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::kDirectory;
  } else if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)) {
    info.kind = FileKind::kRegular;
  }
  return info;
}

Expected<FileInfo> PathInfo(const Path& path, bool follow_links) {
  const Win32Handle handle = InfoHandle(path, FILE_READ_ATTRIBUTES, follow_links);
  if (!handle) return std::unexpected(LastPathError("stat", path));
  return InfoOf(handle.get(), !follow_links, "stat", path);
}

DWORD Disposition(const OpenMode& mode) {
  if (mode.create && mode.exclusive) return CREATE_NEW;
  if (mode.create) return mode.truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  return mode.truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// The handle's position, or -1 when it cannot be read.
std::int64_t Position(HANDLE handle) {
  LARGE_INTEGER position = {};
  if (!SetFilePointerEx(handle, {}, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

// Win32 reads and writes take at most 4 GiB - 1 at once.
DWORD Portion(std::size_t n) {
  return static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
}

}  // namespace

Expected<FileInfo> Stat(const Path& path) {
  return PathInfo(path, true);
}

Expected<FileInfo> Lstat(const Path& path) {
  return PathInfo(path, false);
}

Expected<FileHandle> FileHandle::Open(const Path& path, OpenMode mode) {
  DWORD access = FILE_READ_ATTRIBUTES;  // Info() works on every handle
  if (mode.read) access |= GENERIC_READ;
  // Without the right to write data, the system puts every write at the end of the file.
  if (mode.write) access |= mode.append ? FILE_GENERIC_WRITE & ~FILE_WRITE_DATA : GENERIC_WRITE;
  // With the reparse point opened itself, a link at the name counts as a file that exists.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode.exclusive ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
  const HANDLE handle =
      CreateFileW(path.c_str(), access, kShareAll, nullptr, Disposition(mode), flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(LastPathError("open", path));
  FileHandle f;
  f.path_ = path;
  f.handle_.reset(reinterpret_cast<std::intptr_t>(handle));
  return f;
}

Expected<std::size_t> FileHandle::Read(void* buf, std::size_t n) {
  DWORD got = 0;
  if (!::ReadFile(Native(handle_.get()), buf, Portion(n), &got, nullptr)) {
    // A pipe whose writer closed reports the end this way.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(LastPathError("read", path_));
  }
  return got;
}

Error FileHandle::ReadExactAt(void* buf, std::size_t n, std::int64_t offset) {
  // A read at an offset moves a synchronous handle's position: it is put back afterwards.
  const HANDLE handle = Native(handle_.get());
  const std::int64_t position = Position(handle);
  auto* p = static_cast<char*>(buf);
  Error err;
  while (n > 0 && !err) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle, p, Portion(n), &got, &at) && GetLastError() != ERROR_HANDLE_EOF) {
      err = LastPathError("read", path_);
    } else if (got == 0) {
      err = Errorf("read {}: unexpected end of file", PathToUtf8(path_));
    }
    p += got, n -= got, offset += got;
  }
  if (position >= 0) {
    LARGE_INTEGER back;
    back.QuadPart = position;
    SetFilePointerEx(handle, back, nullptr, FILE_BEGIN);
  }
  return err;
}

Error FileHandle::WriteAll(const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    DWORD put = 0;
    if (!::WriteFile(Native(handle_.get()), p, Portion(n), &put, nullptr)) {
      return LastPathError("write", path_);
    }
    p += put, n -= put;
  }
  return {};
}

Error FileHandle::Sync() {
  if (!FlushFileBuffers(Native(handle_.get()))) return LastPathError("sync", path_);
  return {};
}

// Windows has no request to start writing a range early: sync writes it all.
void FileHandle::StartWriteback(std::int64_t, std::int64_t) {}

Expected<FileInfo> FileHandle::Info() {
  return InfoOf(Native(handle_.get()), false, "stat", path_);
}

Error FileHandle::Close() {
  if (!handle_) return {};
  if (!CloseHandle(Native(handle_.release()))) return LastPathError("close", path_);
  return {};
}

Error Rename(const Path& from, const Path& to) {
  // A file cannot be replaced while anyone has it open, even for a moment: another writer
  // replacing it at the same time, a reader, a virus scanner. Such refusals are tried again
  // for a while before they count.
  const auto give_up = std::chrono::steady_clock::now() + kRenameLimit;
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD code = GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || std::chrono::steady_clock::now() >= give_up) {
      return Win32Error(fmt::format("rename {} {}", PathToUtf8(from), PathToUtf8(to)), code);
    }
    Sleep(std::min(1 << std::min(attempt, 6), 50));
  }
}

Error RemoveFile(const Path& path) {
  if (!DeleteFileW(path.c_str())) return LastPathError("remove", path);
  return {};
}

Error MakeDirs(const Path& path, int permissions) {
  if (path.empty()) return {};
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return PathError("mkdir", path, ERROR_DIRECTORY);
  }
  if (path.has_parent_path() && path.parent_path() != path) {
    if (Error e = MakeDirs(path.parent_path(), permissions)) return e;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return LastPathError("mkdir", path);
  }
  return {};
}

Expected<std::vector<std::string>> ListDir(const Path& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((path / L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return std::unexpected(LastPathError("open", path));
  std::vector<std::string> names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(FromUtf16(name));
  } while (FindNextFileW(find, &entry));
  const DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return std::unexpected(PathError("read", path, code));
  std::sort(names.begin(), names.end());
  return names;
}

Error SetModTime(const Path& path, std::int64_t mtimeNs) {
  const Win32Handle handle = InfoHandle(path, FILE_WRITE_ATTRIBUTES, true);
  if (!handle) return LastPathError("chtimes", path);
  const FILETIME written = FileTimeFromNanos(mtimeNs);
  if (!SetFileTime(handle.get(), nullptr, nullptr, &written)) {
    return LastPathError("chtimes", path);
  }
  return {};
}

Error MarkExecutable(const Path&) {
  return {};
}

bool WindowsFileNames() {
  return true;
}

}  // namespace norva

// The parts of the file module that need nothing from the operating system beyond FileHandle.
#include "base/files.h"

#include <random>
#include <utility>

namespace norva {

const Error ErrNotExist = Error::New("file does not exist");
const Error ErrExist = Error::New("file already exists");

Path PathFromUtf8(std::string_view utf8) {
  return Path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUtf8(const Path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

Path CleanPath(const Path& path) {
  Path clean = path.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty last element.
  if (!clean.empty() && !clean.has_filename() && clean != clean.root_path()) {
    clean = clean.parent_path();
  }
  return clean;
}

bool FileHandle::isOpen() const {
  return handle_.valid();
}

namespace {
// Removes one entry that is no folder, or an empty folder; a link is removed as a link.
Error removeEntry(const Path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Errorf("remove {}: {}", PathToUtf8(path), ec.message());
  }
  return {};
}
}  // namespace

Error RemoveAll(const Path& path) {
  auto info = Lstat(path);
  if (!info) return Is(info.error(), ErrNotExist) ? Error() : info.error();
  if (info->kind == FileKind::kDirectory) {
    auto names = ListDir(path);
    if (!names) return names.error();
    Error first;
    for (const std::string& name : *names) {
      if (Error err = RemoveAll(path / PathFromUtf8(name)); err && !first) first = err;
    }
    if (first) return first;
  }
  return removeEntry(path);
}

Error RemoveAllBeneath(const Path& root, const Path& rel) {
  Path at = root;
  for (const Path& part : rel) {
    at /= part;
    auto info = Lstat(at);
    if (!info) return Is(info.error(), ErrNotExist) ? Error() : info.error();
    if (info->kind != FileKind::kDirectory) return removeEntry(at);
  }
  return RemoveAll(at);
}

Expected<FileHandle> CreateFresh(const Path& path, int permissions) {
  OpenMode mode = OpenMode::Replace(permissions);
  mode.exclusive = true;
  // Usually nothing stands at the name, and the exclusive create alone finds that out.
  if (auto created = FileHandle::Open(path, mode)) return created;
  if (Lstat(path)) NORVA_CHECK(removeEntry(path));
  return FileHandle::Open(path, mode);
}

Expected<std::string> ReadFile(const Path& path) {
  FileHandle f = NORVA_TRY(FileHandle::Open(path));
  std::string out;
  if (auto info = f.Info(); info && info->size > 0) out.reserve(info->size);
  char buf[65536];
  for (;;) {
    const std::size_t n = NORVA_TRY(f.Read(buf, sizeof buf));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Expected<std::string> ReadFileHead(const Path& path, std::size_t max) {
  FileHandle f = NORVA_TRY(FileHandle::Open(path));
  std::string out;
  // Sized by the file, not the limit: a small file costs a small buffer.
  if (auto info = f.Info(); info && info->size > 0) {
    out.reserve(std::min(max, static_cast<std::size_t>(info->size)));
  }
  char buf[65536];
  while (out.size() < max) {
    const std::size_t n = NORVA_TRY(f.Read(buf, std::min(sizeof buf, max - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Expected<std::string> ReadFileTail(const Path& path, std::size_t max) {
  FileHandle f = NORVA_TRY(FileHandle::Open(path));
  const FileInfo info = NORVA_TRY(f.Info());
  const auto size = static_cast<std::size_t>(info.size);
  const std::size_t n = std::min(size, max);
  std::string out(n, '\0');
  NORVA_CHECK(f.ReadExactAt(out.data(), n, static_cast<std::int64_t>(size - n)));
  return out;
}

Error WriteFile(const Path& path, std::string_view data, int permissions) {
  auto f = FileHandle::Open(path, OpenMode::Replace(permissions));
  if (!f) return f.error();
  if (Error e = f->WriteAll(data.data(), data.size())) return e;
  return f->Close();
}

namespace {
std::string UniqueTag() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag(12, '0');
  std::uint64_t v = rng();
  for (char& c : tag) c = kHex[v & 15], v >>= 4;
  return tag;
}

Expected<std::pair<FileHandle, Path>> CreateTemporary(const Path& path,
                                                      const AtomicWrite& options) {
  OpenMode mode = OpenMode::Replace(options.filePermissions);
  mode.exclusive = true;
  Path temp = path;
  temp += PathFromUtf8(options.tempSuffix);
  for (int attempt = 0;; ++attempt) {
    auto f = FileHandle::Open(temp, mode);
    if (f) return std::pair{std::move(*f), temp};
    // Another writer (or a run that was killed) holds the name: take a unique one.
    if (attempt >= 8 || !Is(f.error(), ErrExist)) return std::unexpected(f.error());
    temp = path;
    temp += PathFromUtf8("." + UniqueTag() + options.tempSuffix);
  }
}
}  // namespace

Error WriteFileAtomically(const Path& path, std::string_view data, const AtomicWrite& options) {
  if (options.createFolders && path.has_parent_path()) {
    if (Error e = MakeDirs(path.parent_path(), options.folderPermissions)) return e;
  }
  auto created = CreateTemporary(path, options);
  if (!created) return created.error();
  auto& [file, temp] = *created;
  Error err = file.WriteAll(data.data(), data.size());
  if (!err && options.sync) err = file.Sync();
  if (Error close_err = file.Close(); !err) err = close_err;
  if (!err) err = Rename(temp, path);
  if (err) (void)RemoveFile(temp);  // the write's own error is the one to report
  return err;
}

}  // namespace norva

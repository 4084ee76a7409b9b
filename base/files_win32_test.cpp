// Windows details of the file module: file times in 100-nanosecond ticks, what an open file
// allows, and the system's own error texts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "base/win32.h"

namespace norva {
namespace {

// A handle on `path` opened the way another program would: reading, sharing `share`.
Win32Handle otherProgramsHandle(const Path& path, DWORD share) {
  // The share mode limits other opens for as long as this handle lives. A refused open gives an
  // invalid handle, so callers check valid().
  return Win32Handle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(FilesWin32, ModificationTimesAreKeptToTheTick) {
  TempDir dir;
  const Path p = dir.path() / "f";
  ASSERT_FALSE(WriteFile(p, "x"));
  // Each pair is the time set and the time read back. For the last one, -1'234'567'891 / 100 gives
  // -12'345'678 with remainder -91, so one more tick is taken off, leaving -12'345'679 ticks.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1'700'000'000'123'456'789, 1'700'000'000'123'456'700},  // below a tick: dropped
      {1'700'000'000'123'456'700, 1'700'000'000'123'456'700},
      {0, 0},
      {-1'234'567'891, -1'234'567'900},  // before 1970: still rounded down
  };
  for (const auto& [set, kept] : cases) {
    ASSERT_FALSE(SetModTime(p, set)) << set;
    EXPECT_EQ(Stat(p)->mtimeNs, kept) << set;
  }
  EXPECT_EQ(Stat(p)->kind, FileKind::kRegular);
  EXPECT_EQ(Stat(dir.path())->kind, FileKind::kDirectory);
}

TEST(FilesWin32, FileTimesCountFromTheUnixEpoch) {
  TempDir dir;
  const Path p = dir.path() / "f";
  ASSERT_FALSE(WriteFile(p, "x"));
  {
    // The time is set through Win32 directly. A wrong epoch in SetModTime and Stat alike would
    // cancel out in a round trip, but not here.
    HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2000-01-01 00:00:00.0000001 UTC in ticks since 1601.
    const std::uint64_t ticks = 125'911'584'000'000'001;
    const FILETIME ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }
  // Less the 116'444'736'000'000'000 ticks up to 1970, 9'466'848'000'000'001 ticks remain, of 100
  // ns each.
  EXPECT_EQ(Stat(p)->mtimeNs, 946'684'800'000'000'100);
}

TEST(FilesWin32, AFileHeldOpenWithoutSharingDeletionCannotBeReplaced) {
  TempDir dir;
  const Path target = dir.path() / "Norva-Main.exe";
  const Path staged = dir.path() / "Norva-Main.exe.norva-tmp";
  ASSERT_FALSE(WriteFile(target, "old"));
  ASSERT_FALSE(WriteFile(staged, "new"));
  {
    // Shares reading only, so ReadFile below still works while replacing the file is refused.
    const Win32Handle game = otherProgramsHandle(target, FILE_SHARE_READ);
    ASSERT_TRUE(game.valid());
    // Rename keeps trying a held target until its limit of three seconds, so this call is slow by
    // design.
    const Error err = Rename(staged, target);
    ASSERT_TRUE(err);
    EXPECT_TRUE(
        err.Message().starts_with("rename " + PathToUtf8(staged) + " " + PathToUtf8(target) + ": "))
        << err.Message();
    EXPECT_TRUE(WriteFileAtomically(target, "newer"));
    EXPECT_EQ(ReadFile(target).value(), "old");
    // The failed atomic write must leave no temporary; the staged file is the test's own.
    EXPECT_EQ(ListDir(dir.path()).value(),
              (std::vector<std::string>{"Norva-Main.exe", "Norva-Main.exe.norva-tmp"}));
  }
  // The block's end closed the other handle, so the same rename now succeeds.
  ASSERT_FALSE(Rename(staged, target));
  EXPECT_EQ(ReadFile(target).value(), "new");
}

TEST(FilesWin32, AFileThisProgramReadsCanBeReadByOthersAndRenamed) {
  TempDir dir;
  const Path p = dir.path() / "source";
  ASSERT_FALSE(WriteFile(p, "0123456789"));
  FileHandle f = FileHandle::Open(p).value();
  char buf[4] = {};
  // Moves the position to 2. Were it not restored after the positioned read of bytes 6 to 8, the
  // next Read would start at 9 instead of returning "23".
  ASSERT_EQ(f.Read(buf, 2).value(), 2u);
  // A positioned read leaves the position where it was.
  ASSERT_FALSE(f.ReadExactAt(buf, 3, 6));
  EXPECT_EQ(std::string(buf, 3), "678");
  ASSERT_EQ(f.Read(buf, 2).value(), 2u);
  EXPECT_EQ(std::string(buf, 2), "23");

  // This open succeeds only if both sides agree: `f` shares reading, and the new handle shares the
  // reading that `f` already does. The temporary handle is closed before the rename.
  EXPECT_TRUE(
      otherProgramsHandle(p, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE).valid());
  const Path moved = dir.path() / "moved";
  ASSERT_FALSE(Rename(p, moved));
  // An open handle follows the file, not its name, so reading goes on after the move.
  ASSERT_FALSE(f.ReadExactAt(buf, 4, 0));
  EXPECT_EQ(std::string(buf, 4), "0123");
}

TEST(FilesWin32, ErrorsCarryTheSystemsTextAndTheirKind) {
  TempDir dir;
  const Path p = dir.path() / "f";
  ASSERT_FALSE(WriteFile(p, "x"));
  OpenMode exclusive = OpenMode::Replace();
  // Together with create, this makes Open ask for CREATE_NEW, which refuses an existing file.
  exclusive.exclusive = true;
  const Error exists = FileHandle::Open(p, exclusive).error();
  EXPECT_TRUE(Is(exists, ErrExist));
  const Error missing = FileHandle::Open(dir.path() / "none" / "f").error();
  EXPECT_TRUE(Is(missing, ErrNotExist));
  for (const Error& err : {exists, missing}) {
    const std::string& text = err.Message();
    EXPECT_TRUE(text.starts_with("open " + PathToUtf8(dir.path()) + "\\")) << text;
    // Takes the text after the last ": ", which is the system's reason. A drive letter's colon has
    // no space after it and does not match.
    const std::string reason = text.substr(text.rfind(": ") + 2);
    EXPECT_FALSE(reason.empty()) << text;
    // Windows ends its message texts with a line break, which must be cut off before they go into
    // a one-line error.
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(reason.back(), ' ') << text;
  }
}

}  // namespace
}  // namespace norva

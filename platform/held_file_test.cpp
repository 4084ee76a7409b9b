#include "platform/held_file.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "platform/process.h"
#include "tests/fake_client.h"

namespace norva::platform {
namespace {

TEST(HeldFile, ReadsTheWholeFileThroughItsHandle) {
  TempDir dir;
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{200'000}}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 1000);
    const Path file = dir.path() / ("f" + std::to_string(size));
    ASSERT_FALSE(WriteFile(file, content));
    const auto held = HeldFile::Open(file);
    ASSERT_TRUE(held) << held.error().Message();
    EXPECT_EQ(held->Name(), file);
    EXPECT_EQ(held->ReadAll().value(), content) << size;
    EXPECT_EQ(held->ReadAll().value(), content) << "read again from the start";
  }
  EXPECT_FALSE(HeldFile::Open(dir.path() / "missing"));
}

// What the launcher checks and then starts: the program runs while it is held, and on
// Windows nothing can change, replace or remove it meanwhile.
TEST(HeldFile, AProgramStartsFromItWhileNoOneCanSwapIt) {
  TempDir dir;
  norva::testing::InstallFakeClient(dir.path(), "exit=4\n");
  const Path program = dir.path() / "Norva-Main.exe";
  const auto held = HeldFile::Open(program);
  ASSERT_TRUE(held) << held.error().Message();
#ifdef _WIN32
  // Each refused replacement is tried again for a few seconds first.
  EXPECT_TRUE(WriteFileAtomically(program, "not the program")) << "replaced while held";
  EXPECT_TRUE(Rename(program, dir.path() / "aside.exe")) << "moved aside while held";
  EXPECT_TRUE(RemoveFile(program)) << "removed while held";
  EXPECT_FALSE(FileHandle::Open(program, {.read = false, .write = true})) << "opened to write";
#endif
  EXPECT_TRUE(ReadFile(program)) << "others may still read it";
  auto started = Process::Start({program, {}, dir.path(), std::nullopt});
  ASSERT_TRUE(started) << started.error().Message();
  EXPECT_EQ(started->Wait().value().code, 4);
}

}  // namespace
}  // namespace norva::platform

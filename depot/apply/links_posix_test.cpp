// Links a player (or anyone) may leave in the game folder: the engine never writes or
// removes through one at a name it owns, and replaces one at a game file's path with the
// real file.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_dir.h"
#include "depot/testing/files.h"
#include "depot/testing/store_server.h"
#include "depot/update.h"
#include "tools/testing/store.h"

namespace norva::depot {
namespace {

using testing::Bytes;

TEST(Links, NothingOutsideTheFolderIsWrittenOrRemoved) {
  tools::testing::Store store;
  testing::Server server(store.root());
  TempDir game, outside;
  const std::string big = Bytes(700 * 1024, 3);
  const auto r = store.Publish({{"data/world.pak", big}, {"readme.txt", "hello"}}, "v1");
  testing::Put(outside.path(), "secret.txt", "keep me");
  testing::Put(outside.path(), "cache/mine.txt", "mine");
  testing::Put(outside.path(), "linked.txt", "linked");
  const Path secret = outside.path() / "secret.txt";
  ASSERT_FALSE(MakeDirs(game.path() / "data"));
  ASSERT_FALSE(MakeDirs(game.path() / ".norva"));
  std::filesystem::create_symlink(secret, game.path() / "data" / "world.pak.norva-tmp");
  std::filesystem::create_symlink(outside.path() / "cache", game.path() / ".norva" / "cache");
  std::filesystem::create_symlink(outside.path() / "linked.txt", game.path() / "readme.txt");

  Options o;
  o.Dir = PathToUtf8(game.path());
  o.Fetch = server.Fetch();
  o.ManifestRaw = r.raw;
  auto res = Update(Background(), r.man, std::move(o));
  ASSERT_TRUE(res) << res.error().Message();

  EXPECT_EQ(ReadFile(secret).value(), "keep me");
  EXPECT_EQ(ReadFile(outside.path() / "cache" / "mine.txt").value(), "mine");
  EXPECT_EQ(ReadFile(outside.path() / "linked.txt").value(), "linked");
  EXPECT_FALSE(Lstat(game.path() / ".norva" / "cache"));
  EXPECT_EQ(ReadFile(game.path() / "data" / "world.pak").value(), big);
  // The final rename put the real file where the link stood.
  EXPECT_EQ(Lstat(game.path() / "readme.txt")->kind, FileKind::kRegular);
  EXPECT_EQ(ReadFile(game.path() / "readme.txt").value(), "hello");
}

}  // namespace
}  // namespace norva::depot

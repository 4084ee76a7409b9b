// Names a Windows folder cannot hold are refused before anything is fetched.
#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "depot/store.h"
#include "depot/testing/files.h"
#include "depot/testing/store_server.h"
#include "depot/update.h"
#include "tools/testing/store.h"

namespace norva::depot {
namespace {

TEST(WindowsNames, RefusedBeforeAnythingIsFetched) {
  if (!WindowsFileNames()) GTEST_SKIP() << "only a Windows folder refuses these names";
  tools::testing::Store store;
  testing::Server server(store.root());
  const auto r = store.Publish({{"a.txt", "a"}}, "v1");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a.txt", "b.txt."}, "\"b.txt.\": a name Windows cannot hold"},
      {{"a.txt", "sound/aux.wav"}, "\"sound/aux.wav\": a name Windows cannot hold"},
      {{"a.txt", "\xcf\x83.txt", "\xcf\x82.txt"},
       "\"\xcf\x83.txt\" and \"\xcf\x82.txt\" are one file on Windows"},
  };
  for (const auto& [paths, message] : cases) {
    Manifest m = r.man;
    for (std::size_t i = 1; i < paths.size(); ++i) {
      File f = m.Files.front();
      f.Path = paths[i];
      m.Files.push_back(f);
    }
    TempDir game;
    Options o;
    o.Dir = PathToUtf8(game.path());
    o.Fetch = server.Fetch();
    auto res = Update(Background(), m, std::move(o));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Message(), message);
    EXPECT_EQ(server.Requests(ChunkPath(m.Files.front().Chunks.front().ID)), 0);
    EXPECT_TRUE(testing::Tree(game.path()).empty());
  }
}

}  // namespace
}  // namespace norva::depot

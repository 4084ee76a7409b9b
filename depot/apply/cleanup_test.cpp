// Cleanup after a run: only regular files that left the release, only where the policy
// allows, letter case ignored.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "depot/apply/state.h"
#include "depot/testing/files.h"
#include "depot/testing/store_server.h"
#include "depot/update.h"
#include "tools/testing/store.h"

namespace norva::depot {
namespace {

using testing::Put;

struct CleanupCase {
  const char* name;
  std::function<bool(std::string_view)> can_delete;  // none: the default policy
  std::vector<std::string> gone;
};

class CleanupTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(CleanupTest, DeletesOnlyRegularFilesThatLeftTheRelease) {
  tools::testing::Store store;
  testing::Server server(store.root());
  TempDir game;
  Options o;
  o.Dir = PathToUtf8(game.path());
  o.Fetch = server.Fetch();

  const tools::testing::Release v1 = store.Publish({{"keep.bin", "k"},
                                                    {"old.bin", "o"},
                                                    {"Data/Map.bin", "m"},
                                                    {"link.bin", "l"},
                                                    {"folder.bin", "f"},
                                                    {"twice.bin", "t"}},
                                                   "v1");
  o.ManifestRaw = v1.raw;
  ASSERT_TRUE(Update(Background(), v1.man, o));
  // What stands at some of the paths now: a link, a folder, a file no release had.
  ASSERT_FALSE(RemoveFile(game.path() / "link.bin"));
  std::error_code no_link;
  std::filesystem::create_symlink("keep.bin", game.path() / "link.bin", no_link);
  // Windows lets only some users make links.
  if (no_link) GTEST_SKIP() << "no symbolic links here: " << no_link.message();
  ASSERT_FALSE(RemoveFile(game.path() / "folder.bin"));
  Put(game.path(), "folder.bin/inside", "i");
  Put(game.path(), "listed.bin", "x");
  state st = loadState(game.path());
  st.Files["OLD.bin"] = st.Files.at("old.bin");
  ASSERT_FALSE(st.save(game.path()));

  const tools::testing::Release v2 =
      store.Publish({{"keep.bin", "k"}, {"data/map.bin", "m2"}}, "v2",
                    {"twice.bin", "listed.bin", "keep.bin", "never.bin", "folder.bin"});
  o.ManifestRaw = v2.raw;
  o.CanDelete = GetParam().can_delete;
  auto res = Update(Background(), v2.man, o);
  ASSERT_TRUE(res) << res.error().Message();

  EXPECT_EQ(res->FilesDeleted, static_cast<std::int64_t>(GetParam().gone.size()));
  std::vector<std::string> want{".norva/manifest.json.gz",
                                ".norva/state.json",
                                "Data/Map.bin",
                                "data/map.bin",
                                "folder.bin/inside",
                                "keep.bin",
                                "link.bin",
                                "listed.bin",
                                "old.bin",
                                "twice.bin"};
  std::erase_if(want, [&](const std::string& rel) {
    return std::ranges::find(GetParam().gone, rel) != GetParam().gone.end();
  });
  EXPECT_EQ(testing::Tree(game.path()), want);
  const state after = loadState(game.path());
  for (const std::string& rel : GetParam().gone) EXPECT_FALSE(after.Files.contains(rel)) << rel;
  EXPECT_TRUE(after.Files.contains("OLD.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupTest,
    ::testing::Values(CleanupCase{"default_policy_deletes_nothing", nullptr, {}},
                      CleanupCase{"everything_allowed",
                                  [](std::string_view) { return true; },
                                  {"listed.bin", "old.bin", "twice.bin"}},
                      CleanupCase{"policy_refuses_one",
                                  [](std::string_view rel) { return rel != "old.bin"; },
                                  {"listed.bin", "twice.bin"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace norva::depot

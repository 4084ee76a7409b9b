// The operator's store commands of norva-release on real stores: what a diff promises is
// what a fetch downloads, a check finds each kind of damage by its path, and a prune
// leaves every kept release installable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "base/time.h"
#include "depot/http.h"
#include "depot/store.h"
#include "depot/update.h"
#include "tests/testing/releases.h"
#include "tools/patch_server.h"
#include "tools/prune.h"
#include "tools/store_lock.h"
#include "tools/store_reader.h"
#include "tools/testing/release_program.h"

namespace norva::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Outcome;
using ::testing::StartsWith;

constexpr std::int64_t kDay = 24LL * 3600 * 1'000'000'000;

class StoreToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Outcome keygen = runRelease("keygen '" + At("key") + "'");
    ASSERT_EQ(keygen.status, 0) << keygen.err;
    pub_ = std::string(TrimSpace(keygen.out));
  }

  Outcome runRelease(const std::string& args) {
    return testing::RunRelease(NORVA_RELEASE_BIN, dir_.path(), args);
  }
  std::string At(const std::string& name) const { return PathToUtf8(dir_.path() / name); }
  Path Store() const { return dir_.path() / "store"; }

  // Publishes exactly `files` as `version`.
  void publishRelease(const std::string& version, const std::map<std::string, std::string>& files) {
    std::filesystem::remove_all(dir_.path() / "src");
    for (const auto& [rel, content] : files) {
      ASSERT_FALSE(WriteFileAtomically(dir_.path() / "src" / PathFromUtf8(rel), content));
    }
    norva::testing::PublishFolder(dir_.path() / "src", Store(), version, dir_.path() / "key");
  }

  void serve() {
    PatchServerOptions options;
    options.store = Store();
    server_ = PatchServer::Start(options).value();
  }
  Outcome fetchInto(const std::string& game) {
    return runRelease(
        fmt::format("fetch --base {} --pub {} --dir '{}'", server_->BaseURL(), pub_, At(game)));
  }

  // Installs a release of the store by its manifest, as a launcher resuming with it would.
  void install(const std::string& version, const std::string& game) {
    const depot::Manifest man = ReadRelease(Store(), version).value();
    auto http = std::make_shared<depot::HTTP>();
    http->Base = server_->BaseURL();
    depot::Options o;
    o.Dir = At(game);
    o.Fetch = http;
    auto res = depot::Update(Background(), man, std::move(o));
    ASSERT_TRUE(res) << version << ": " << res.error().Message();
    EXPECT_EQ(depot::LocalVersion(At(game)), version);
  }

  // Every file of the store's manifest and chunk folders dated `ns`.
  void dateEverything(std::int64_t ns) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(Store())) {
      if (e.is_regular_file()) {
        ASSERT_FALSE(SetModTime(e.path(), ns));
      }
    }
  }
  void dateRelease(const std::string& version, std::int64_t ns) {
    ASSERT_FALSE(SetModTime(Store() / "manifests" / (version + ".json.gz"), ns));
  }

  std::vector<std::string> storedObjects() {
    std::vector<std::string> out;
    EXPECT_FALSE(ForEachObject(Store(), [&](const StoredObject& o) {
      out.push_back(o.id);
      return Error();
    }));
    return out;
  }

  TempDir dir_;
  std::string pub_;
  std::unique_ptr<PatchServer> server_;
};

TEST_F(StoreToolsTest, DiffIsWhatFetchThenDownloadsAndReuses) {
  const std::string world = norva::testing::RandomBytes(1536 * 1024, 1);
  const std::string readme = norva::testing::RandomBytes(40 * 1024, 2);
  publishRelease("20260101-000001", {{"data/world.pak", world},
                                     {"readme.txt", readme},
                                     {"old.dll", norva::testing::RandomBytes(300 * 1024, 3)}});
  serve();
  ASSERT_EQ(fetchInto("game").status, 0);
  // The world grows at its end, the readme is copied under a new name, a file leaves and
  // a new one comes twice.
  const std::string fresh = norva::testing::RandomBytes(700 * 1024, 5);
  publishRelease("20260102-000001",
                 {{"data/world.pak", world + norva::testing::RandomBytes(600 * 1024, 4)},
                  {"readme.txt", readme},
                  {"docs/readme-copy.txt", readme},
                  {"new.bin", fresh},
                  {"new-copy.bin", fresh}});

  const Outcome diff =
      runRelease(fmt::format("diff --store '{}' --json 20260101-000001 "
                             "20260102-000001",
                             PathToUtf8(Store())));
  ASSERT_EQ(diff.status, 0) << diff.err;
  const auto planned = nlohmann::json::parse(diff.out);
  EXPECT_EQ(planned["added"], nlohmann::json({"docs/readme-copy.txt", "new-copy.bin", "new.bin"}));
  EXPECT_EQ(planned["changed"], nlohmann::json({"data/world.pak"}));
  EXPECT_EQ(planned["deleted"], nlohmann::json({"old.dll"}));
  EXPECT_GT(planned["reused_bytes"], 1024 * 1024);

  const Outcome fetched = fetchInto("game");
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  const auto got = nlohmann::json::parse(fetched.out);
  EXPECT_EQ(got["Downloaded"], planned["download_bytes"]);
  EXPECT_EQ(got["Reused"], planned["reused_bytes"]);
  EXPECT_EQ(got["FilesPatched"], 4);

  const Outcome text = runRelease(
      fmt::format("diff --store '{}' 20260101-000001 20260102-000001", PathToUtf8(Store())));
  EXPECT_THAT(text.out, StartsWith("20260101-000001 -> 20260102-000001: 3 files added, 1 "
                                   "changed, 1 deleted\n"));
  EXPECT_THAT(text.out, HasSubstr(fmt::format("({} bytes)", planned["download_bytes"].dump())));

  const Outcome unknown =
      runRelease(fmt::format("diff --store '{}' 20260101-000001 nope", PathToUtf8(Store())));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("nope.json.gz"));
  EXPECT_EQ(runRelease("diff --store x onlyone").status, 2);
}

struct Damage {
  const char* name;
  std::function<void(const Path& store, const depot::Chunk& c)> apply;
  std::string fault;  // what the line after the object's path says
  bool deepOnly = false;
};

class CheckStoreTest : public StoreToolsTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(CheckStoreTest, FindsTheDamageByItsPath) {
  publishRelease("20260101-000001", {{"a.bin", norva::testing::RandomBytes(900 * 1024, 7)}});
  const Outcome sound = runRelease(
      fmt::format("check-store --store '{}' --deep --pub {}", PathToUtf8(Store()), pub_));
  ASSERT_EQ(sound.status, 0) << sound.out << sound.err;
  EXPECT_EQ(sound.out, "");
  EXPECT_THAT(sound.err, HasSubstr("current release 20260101-000001, 1 manifests"));

  const depot::Chunk c = ReadRelease(Store(), "20260101-000001").value().Files[0].Chunks[0];
  GetParam().apply(Store(), c);
  const std::string check =
      fmt::format("check-store --store '{}' --pub {}", PathToUtf8(Store()), pub_);
  const Outcome shallow = runRelease(check);
  const Outcome deep = runRelease(check + " --deep");
  EXPECT_EQ(deep.status, 1);
  EXPECT_THAT(deep.out, HasSubstr(GetParam().fault)) << deep.out;
  EXPECT_EQ(shallow.status, GetParam().deepOnly ? 0 : 1) << shallow.out;
}

void rewrite(const Path& path, const std::function<void(std::string&)>& change) {
  std::string bytes = ReadFile(path).value();
  change(bytes);
  ASSERT_FALSE(WriteFile(path, bytes));
}

Path objectOf(const Path& store, const depot::Chunk& c) {
  return store / PathFromUtf8(depot::ChunkPath(c.ID));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckStoreTest,
    ::testing::Values(Damage{"missing",
                             [](const Path& s, const depot::Chunk& c) {
                               EXPECT_FALSE(RemoveFile(objectOf(s, c)));
                             },
                             "missing (listed by manifests/20260101-000001.json.gz)"},
                      Damage{"truncated",
                             [](const Path& s, const depot::Chunk& c) {
                               rewrite(objectOf(s, c), [](std::string& b) { b.pop_back(); });
                             },
                             "bytes, manifests/20260101-000001.json.gz says"},
                      Damage{"same size, other content",
                             [](const Path& s, const depot::Chunk& c) {
                               rewrite(objectOf(s, c),
                                       [](std::string& b) { b[b.size() / 2] ^= 1; });
                             },
                             "chunks/", true},
                      Damage{"manifest garbled",
                             [](const Path& s, const depot::Chunk&) {
                               rewrite(s / "manifests/20260101-000001.json.gz",
                                       [](std::string& b) { b[b.size() / 2] ^= 1; });
                             },
                             "manifests/20260101-000001.json.gz: "},
                      Damage{"pointer not signed with the key",
                             [](const Path& s, const depot::Chunk&) {
                               rewrite(s / "latest.json", [](std::string& b) {
                                 b.replace(b.find("20260101-000001"), 15, "20260101-000002");
                               });
                             },
                             "latest.json: signature does not match"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A mirror is a copy of the store that some other server serves; what it answers is
// compared with the store's bytes.
TEST_F(StoreToolsTest, CheckStoreFindsWhatAMirrorAnswersWrong) {
  publishRelease("20260101-000001", {{"a.bin", norva::testing::RandomBytes(900 * 1024, 8)}});
  publishRelease("20260102-000001", {{"a.bin", norva::testing::RandomBytes(900 * 1024, 9)}});
  const Path copy = dir_.path() / "mirror";
  std::filesystem::copy(Store(), copy, std::filesystem::copy_options::recursive);
  std::filesystem::remove(copy / "latest.json");  // never read from a mirror
  PatchServerOptions options;
  options.store = copy;
  options.listen = "127.0.0.2:0";
  auto mirror = PatchServer::Start(options).value();
  const std::string check =
      fmt::format("check-store --store '{}' --mirror {}", PathToUtf8(Store()), mirror->BaseURL());

  const Outcome sound = runRelease(check);
  ASSERT_EQ(sound.status, 0) << sound.out << sound.err;
  EXPECT_THAT(sound.err, HasSubstr("4 objects and 2 manifests compared"));

  const depot::Manifest first = ReadRelease(Store(), "20260101-000001").value();
  const depot::Chunk gone = first.Files[0].Chunks[0];
  const depot::Chunk flipped = first.Files[0].Chunks[1];
  EXPECT_FALSE(RemoveFile(objectOf(copy, gone)));
  rewrite(objectOf(copy, flipped), [](std::string& b) { b[b.size() / 2] ^= 1; });
  rewrite(copy / "manifests/20260102-000001.json.gz", [](std::string& b) { b += "x"; });
  const Outcome damaged = runRelease(check);
  EXPECT_EQ(damaged.status, 1);
  const std::string at = "mirror " + mirror->BaseURL() + ": ";
  EXPECT_THAT(damaged.out, HasSubstr(at + depot::ChunkPath(gone.ID) + ": not found\n"));
  EXPECT_THAT(damaged.out,
              HasSubstr(fmt::format("{}{}: answers {} bytes that are not the store's {}\n", at,
                                    depot::ChunkPath(flipped.ID), flipped.CSize, flipped.CSize)));
  EXPECT_THAT(damaged.out, HasSubstr(at + "manifests/20260102-000001.json.gz: answers "));
  EXPECT_EQ(std::count(damaged.out.begin(), damaged.out.end(), '\n'), 3) << damaged.out;

  // A sample asks only so many objects; the manifests are always compared.
  const Outcome sampled = runRelease(check + " --sample 2");
  EXPECT_THAT(sampled.err, HasSubstr("2 objects and 2 manifests compared"));
  EXPECT_EQ(runRelease(check + " --sample 0").status, 2);
  EXPECT_EQ(
      runRelease(fmt::format("check-store --store '{}' --sample 2", PathToUtf8(Store()))).status,
      2);
  EXPECT_EQ(
      runRelease(fmt::format("check-store --store '{}' --mirror ftp://x/v2", PathToUtf8(Store())))
          .status,
      2);
}

TEST_F(StoreToolsTest, PruneKeepsEveryReleaseALauncherMayStillNeed) {
  // Four releases a day apart, each with a file of its own and one they all share.
  const std::string shared = norva::testing::RandomBytes(600 * 1024, 10);
  const std::vector<std::string> versions = {"20260101-000001", "20260102-000001",
                                             "20260103-000001", "20260104-000001"};
  for (std::size_t i = 0; i < versions.size(); ++i) {
    publishRelease(
        versions[i],
        {{"shared.pak", shared},
         {"own.bin", norva::testing::RandomBytes(300 * 1024, 20 + static_cast<int>(i))}});
  }
  const std::int64_t now = UnixNanos(WallClock::now());
  dateEverything(now - 90 * kDay);
  // Superseded 50 and 40 days ago, then 1 day ago; the last is current.
  dateRelease(versions[0], now - 60 * kDay);
  dateRelease(versions[1], now - 50 * kDay);
  dateRelease(versions[2], now - 40 * kDay);
  dateRelease(versions[3], now - 1 * kDay);
  const std::vector<std::string> before = storedObjects();
  const std::string prune = fmt::format("prune --store '{}' --keep 1", PathToUtf8(Store()));

  const Outcome dry = runRelease(prune + " --dry-run");
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_THAT(dry.out, StartsWith("would remove release 20260101-000001\n"
                                  "would remove release 20260102-000001\n"
                                  "would remove 2 releases and 2 of "));
  EXPECT_EQ(storedObjects(), before);

  const Outcome pruned = runRelease(prune);
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_THAT(pruned.out, HasSubstr("removed 2 releases and 2 of "));
  EXPECT_THAT(pruned.out, HasSubstr("kept 2 releases"));
  EXPECT_FALSE(Stat(Store() / "manifests" / (versions[0] + ".json.gz")));
  const Outcome check =
      runRelease(fmt::format("check-store --store '{}' --deep", PathToUtf8(Store())));
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_THAT(check.err, HasSubstr("0 objects (0.0 MiB) that no manifest lists"));

  // Every kept release installs, also to a launcher that began with the superseded one.
  serve();
  install(versions[2], "game3");
  install(versions[3], "game3");
  ASSERT_EQ(fetchInto("game4").status, 0);

  // No grace and no count: only the current release stays.
  const Outcome all =
      runRelease(fmt::format("prune --store '{}' --keep 0 --older-than 0", PathToUtf8(Store())));
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, StartsWith("removed release 20260103-000001\n"));
  EXPECT_EQ(ListReleases(Store()).value().size(), 1u);
  install(versions[3], "fresh");

  EXPECT_EQ(runRelease(prune + " --older-than 3x").status, 2);
  EXPECT_EQ(runRelease("prune --store x").status, 2);
}

TEST_F(StoreToolsTest, PruneLeavesWhatAPublishIsWriting) {
  publishRelease("20260101-000001", {{"a.bin", norva::testing::RandomBytes(200 * 1024, 30)}});
  const auto start = WallClock::now();
  dateEverything(UnixNanos(start) - kDay);
  // An object no manifest names yet, written after the prune began.
  const std::string id(64, 'e');
  const Path fresh = Store() / PathFromUtf8(depot::ChunkPath(id));
  ASSERT_FALSE(WriteFileAtomically(fresh, "new"));
  ASSERT_FALSE(SetModTime(fresh, UnixNanos(start) + 1'000'000'000));
  const Path stale = Store() / PathFromUtf8(depot::ChunkPath(std::string(64, 'd')));
  ASSERT_FALSE(WriteFileAtomically(stale, "old"));
  ASSERT_FALSE(SetModTime(stale, UnixNanos(start) - kDay));

  PruneOptions options;
  options.store = Store();
  options.now = start;
  auto result = Prune(options);
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(result->objects.removed, 1);
  EXPECT_TRUE(Stat(fresh));
  EXPECT_FALSE(Stat(stale));

  // While a publish holds the store, a prune does not start, and the other way round.
  {
    auto lock = LockStore(Store());
    ASSERT_TRUE(lock) << lock.error().Message();
    const Outcome busy =
        runRelease(fmt::format("prune --store '{}' --keep 1", PathToUtf8(Store())));
    EXPECT_EQ(busy.status, 1);
    EXPECT_THAT(busy.err, HasSubstr("another publish or prune is using the store"));
    const Outcome publish = runRelease(fmt::format(
        "publish --src '{}' --store '{}' --version 20260102-000001 --build-id b --key '{}'",
        At("src"), PathToUtf8(Store()), At("key")));
    EXPECT_EQ(publish.status, 1);
    EXPECT_THAT(publish.err, HasSubstr("another publish or prune is using the store"));
  }
  EXPECT_TRUE(Prune(options));
}

// The operator's way to a release going live: announce it beside the current one, then
// promote it; an announcement is withdrawn by publishing the current release again.
TEST_F(StoreToolsTest, AnnounceThenPromote) {
  const std::string world = norva::testing::RandomBytes(1536 * 1024, 40);
  const std::string a = "20270101-000000", b = "20270201-000000";
  publishRelease(a, {{"data/world.pak", world}, {"readme.txt", "a"}});
  const std::string store = PathToUtf8(Store());
  auto writeSource = [&](const std::map<std::string, std::string>& files) {
    std::filesystem::remove_all(dir_.path() / "src");
    for (const auto& [rel, content] : files) {
      ASSERT_FALSE(WriteFileAtomically(dir_.path() / "src" / PathFromUtf8(rel), content));
    }
  };
  auto publish = [&](const std::string& version, const std::string& more) {
    return runRelease(
        fmt::format("publish --src '{}' --store '{}' --version {} --build-id b-{} "
                    "--key '{}' {}",
                    At("src"), store, version, version, At("key"), more));
  };
  writeSource({{"data/world.pak",
                world.substr(0, 1024 * 1024) + norva::testing::RandomBytes(900 * 1024, 41)},
               {"readme.txt", "b"}});

  // What an announcement is refused for, before anything is written.
  const std::string before = ReadFile(Store() / "latest.json").value();
  struct Refusal {
    std::string version, flags;
    int status;
    std::string err;
  };
  const Refusal refusals[] = {
      {"20261201-000000", "--upcoming", 1, "does not come after the store's current"},
      {b, "--upcoming --live-at tomorrow", 1, "is not an RFC 3339 time"},
      {b, "--rate 5", 2, "usage"},
      {b, "--upcoming --rate fast", 2, "usage"},
  };
  for (const Refusal& r : refusals) {
    const Outcome out = publish(r.version, r.flags);
    EXPECT_EQ(out.status, r.status) << r.flags;
    EXPECT_THAT(out.err, HasSubstr(r.err)) << r.flags;
  }
  EXPECT_EQ(ReadFile(Store() / "latest.json").value(), before);

  const Outcome announced =
      publish(b, "--upcoming --live-at 2027-02-01T12:00:00+01:00 --rate 3000000");
  ASSERT_EQ(announced.status, 0) << announced.err;
  EXPECT_THAT(announced.err, HasSubstr("release 20270201-000000 announced beside the current"));
  const depot::Latest pointer = ReadPointer(Store(), HexDecode(pub_)).value();
  EXPECT_EQ(pointer.Version, a);
  ASSERT_TRUE(pointer.Upcoming);
  EXPECT_EQ(pointer.Upcoming->Version, b);
  EXPECT_EQ(pointer.Upcoming->Manifest, "manifests/" + b + ".json.gz");
  EXPECT_EQ(pointer.Upcoming->LiveAt, "2027-02-01T12:00:00+01:00");
  EXPECT_EQ(pointer.Upcoming->Rate, 3000000);
  const std::string manifest = ReadFile(Store() / pointer.Upcoming->Manifest).value();
  EXPECT_EQ(pointer.Upcoming->ManifestSHA256, depot::HashHex(manifest).value());

  // The tools know the announced release: diff by name, check, and prune keeps it whole.
  const Outcome named = runRelease(fmt::format("diff --store '{}' --json current upcoming", store));
  const Outcome versions = runRelease(fmt::format("diff --store '{}' --json {} {}", store, a, b));
  ASSERT_EQ(named.status, 0) << named.err;
  auto withoutNames = [](const std::string& out) {
    auto j = nlohmann::json::parse(out);
    j.erase("from");
    j.erase("to");
    return j;
  };
  EXPECT_EQ(withoutNames(named.out), withoutNames(versions.out));
  EXPECT_GT(withoutNames(named.out)["download_chunks"], 0);
  const Outcome pruned =
      runRelease(fmt::format("prune --store '{}' --keep 0 --older-than 0", store));
  ASSERT_EQ(pruned.status, 0) << pruned.err;
  const std::string check = fmt::format("check-store --store '{}' --deep --pub {}", store, pub_);
  const Outcome checked = runRelease(check);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_THAT(checked.err, HasSubstr("announced release 20270201-000000"));
  const depot::Manifest upcoming = ReadRelease(Store(), b).value();
  const depot::Chunk& last = upcoming.Files.front().Chunks.back();
  const Path object = Store() / PathFromUtf8(depot::ChunkPath(last.ID));
  const std::string kept = ReadFile(object).value();
  ASSERT_FALSE(RemoveFile(object));
  const Outcome damaged = runRelease(check);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_THAT(damaged.out, HasSubstr(depot::ChunkPath(last.ID)));

  // Promote refuses a release whose objects are not all in the store.
  const std::string promote =
      "promote --store '" + store + "' --key '" + At("key") + "' --version ";
  const Outcome incomplete = runRelease(promote + b);
  EXPECT_EQ(incomplete.status, 1);
  EXPECT_THAT(incomplete.err, HasSubstr(depot::ChunkPath(last.ID)));
  ASSERT_FALSE(WriteFileAtomically(object, kept));

  // Withdrawn: the current release published again, with the very same manifest.
  writeSource({{"data/world.pak", world}, {"readme.txt", "a"}});
  const std::string current_manifest = ReadFile(Store() / pointer.Manifest).value();
  ASSERT_EQ(publish(a, "").status, 0);
  const depot::Latest withdrawn = ReadPointer(Store(), HexDecode(pub_)).value();
  EXPECT_EQ(withdrawn.Version, a);
  EXPECT_FALSE(withdrawn.Upcoming);
  EXPECT_EQ(withdrawn.ManifestSHA256, pointer.ManifestSHA256);
  EXPECT_EQ(ReadFile(Store() / pointer.Manifest).value(), current_manifest);

  // Go-live: promoted as it was stored; then no way back.
  const Outcome live = runRelease(promote + b);
  ASSERT_EQ(live.status, 0) << live.err;
  const depot::Latest promoted = ReadPointer(Store(), HexDecode(pub_)).value();
  EXPECT_EQ(promoted.Version, b);
  EXPECT_FALSE(promoted.Upcoming);
  EXPECT_EQ(promoted.Manifest, pointer.Upcoming->Manifest);
  EXPECT_EQ(promoted.ManifestSHA256, pointer.Upcoming->ManifestSHA256);
  EXPECT_EQ(promoted.Files, 2);
  EXPECT_EQ(promoted.Bytes, static_cast<std::int64_t>(1024 * 1024 + 900 * 1024 + 1));
  EXPECT_EQ(promoted.Chunks, static_cast<std::int64_t>(upcoming.Files.front().Chunks.size() + 1));
  EXPECT_EQ(runRelease(fmt::format("check-store --store '{}' --deep", store)).status, 0);
  serve();
  install(b, "game");

  const Outcome back = runRelease(promote + a);
  EXPECT_EQ(back.status, 1);
  EXPECT_THAT(back.err, HasSubstr("does not come after the store's current"));
  EXPECT_EQ(runRelease(promote + "nope").status, 1);
  EXPECT_EQ(runRelease("promote --store x --version " + b).status, 2);
}

TEST(ParseDuration, UnitsAndRefusals) {
  using std::chrono::seconds;
  EXPECT_EQ(ParseDuration("30d"), seconds(30 * 86400));
  EXPECT_EQ(ParseDuration("2w"), seconds(14 * 86400));
  EXPECT_EQ(ParseDuration("12h"), seconds(12 * 3600));
  EXPECT_EQ(ParseDuration("90m"), seconds(5400));
  EXPECT_EQ(ParseDuration("45s"), seconds(45));
  EXPECT_EQ(ParseDuration("0"), seconds(0));
  for (const char* bad : {"", "d", "30", "-1d", "1.5d", "3x", "99999999999999999d"}) {
    EXPECT_FALSE(ParseDuration(bad)) << bad;
  }
}

}  // namespace
}  // namespace norva::tools

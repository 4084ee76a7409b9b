/*
 * Publishes small game folders into a store under a temporary directory and checks what a launcher
 * would then get from it. The fixture writes the folder and supplies the options;
 * CheckServedRelease serves the store over HTTP, reads pointer, manifest and chunks in that order,
 * and compares the rebuilt files with the folder. Other tests compare sets of stored objects or
 * the raw pointer bytes before and after a publish. All paths hang on root_, so publishes within
 * one test share a store and a key unless the test moves root_. The key file has a test of its
 * own, without the fixture.
 */
#include "tools/publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/context.h"
#include "base/testing/temp_dir.h"
#include "depot/errors.h"
#include "depot/http.h"
#include "depot/pointer.h"
#include "depot/store.h"
#include "tools/patch_server.h"

namespace norva::tools {
namespace {

// Deterministic bytes that do not compress.
std::string noise(std::size_t n, std::uint64_t seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    // A linear congruential step modulo 2^64, where unsigned overflow simply wraps. The low bits
    // of such a generator repeat after short periods, so the top byte is taken. Equal seeds give
    // equal bytes, which keeps chunk counts the same from run to run.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(seed >> 56);
  }
  return out;
}

// putFile is public because the setup functions in RefusesBeforeWritingAnything call it through a
// PublishTest reference; the tests reach the rest as derived classes. Each test runs on a fresh
// fixture, hence with its own folder and key.
class PublishTest : public ::testing::Test {
 public:
  void putFile(const std::string& rel, std::string_view bytes) {
    ASSERT_FALSE(WriteFileAtomically(src() / rel, bytes));
  }

 protected:
  void SetUp() override {
    putFile("Norva-Main.exe", noise(3 * 1024 * 1024 + 333, 1));
    // Three chunks with one id hold equal bytes, so each is 2 MiB of the 6 MiB. This file is what
    // exercises reuse inside a single release.
    putFile("data/zeros.bin", std::string(6 * 1024 * 1024, '\0'));  // one chunk, three times
    putFile("data/readme.txt", "<b>news</b> & more\n");
    // The empty file and the one-byte file below are the smallest inputs to cut; the empty one
    // must still be listed in the manifest.
    putFile("data/empty.dat", "");
    putFile("data/sub/deep/one.byte", "x");
    putFile("logs/old.log", noise(200 * 1024, 2));
  }

  Path src() const { return root_ / "game"; }
  Path store() const { return root_ / "store"; }

  PublishOptions publishOptions(std::string version) const {
    PublishOptions options;
    options.src = src();
    options.store = store();
    options.version = std::move(version);
    options.buildId = "build-7";
    // Fixed, because an empty value would mean the current time and a second publish of the same
    // version would then produce a different manifest.
    options.created = "2024-05-01T12:00:00+02:00";
    // Three tasks whatever the number of cores, so the publishing work is shared between tasks on
    // a small machine too.
    options.workers = 3;
    return options;
  }

  // The caller has to keep the returned server alive for as long as it sends requests.
  std::unique_ptr<PatchServer> serveStore() const {
    PatchServerOptions options;
    options.store = store();
    return PatchServer::Start(options).value();
  }

  // Every object file under chunks/.
  std::set<std::string> storedObjects() const {
    std::set<std::string> names;
    // With an error code, a missing chunks folder gives an empty set instead of an exception.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(store() / "chunks", ec)) {
      if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Reads the release back the way a launcher does, and checks that every file of the game
  // folder is rebuilt byte for byte from its chunks.
  void CheckServedRelease(const depot::Latest& published, depot::Manifest& manifest,
                          std::string_view label = depot::kSigningLabel) {
    // The ASSERT macros return from this function only, and need it to return void. That is why
    // the manifest is handed back through a parameter and why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    auto server = serveStore();
    depot::HTTP http;
    http.Base = server->BaseURL();
    const Ctx ctx = WithTimeout(Background(), std::chrono::seconds(20));

    auto latest = depot::FetchLatest(ctx, http, key_.PublicKey().value(), label);
    ASSERT_TRUE(latest) << latest.error().Message();
    EXPECT_EQ(*latest, published);
    auto raw = http.Get(ctx, latest->Manifest);
    ASSERT_TRUE(raw) << raw.error().Message();
    auto decoded = depot::DecodeManifest(*raw, &*latest);
    ASSERT_TRUE(decoded) << decoded.error().Message();
    manifest = std::move(*decoded);

    std::int64_t bytes = 0;
    for (const depot::File& file : manifest.Files) {
      SCOPED_TRACE(file.Path);
      std::string rebuilt;
      for (const depot::Chunk& c : file.Chunks) {
        auto stored = http.Get(ctx, depot::ChunkPath(c.ID));
        ASSERT_TRUE(stored) << stored.error().Message();
        // CSize is the length of the object as stored and served; Size in the manifest counts the
        // plain bytes.
        EXPECT_EQ(static_cast<std::int64_t>(stored->size()), c.CSize);
        auto plain = depot::Decompress(*stored, c);
        ASSERT_TRUE(plain) << plain.error().Message();
        rebuilt += *plain;
      }
      EXPECT_EQ(rebuilt, ReadFile(src() / file.Path).value());
      bytes += file.Size;
    }
    // Files counts manifest entries, the empty file included, and Bytes sums their plain sizes, so
    // the zero file counts with its full 6 MiB although its chunk is stored once.
    EXPECT_EQ(latest->Files, static_cast<std::int64_t>(manifest.Files.size()));
    EXPECT_EQ(latest->Bytes, bytes);
  }

  // dir_ must stay declared before root_, whose initializer reads it. root_ is not const because
  // the refusal test points it at a new folder for each case.
  TempDir dir_;
  Path root_ = dir_.path();
  ReleaseKey key_ = ReleaseKey::Generate().value();
};

TEST_F(PublishTest, APublishedFolderIsRebuiltByTheLaunchersReaders) {
  // Windows lets only some users make links; without one there is nothing to skip.
  std::error_code no_link;
  // The target is relative to the link's own folder, so it names data/readme.txt.
  std::filesystem::create_symlink("readme.txt", src() / "data" / "link.txt", no_link);
  // An installed game's own engine folder is no part of the release.
  putFile(".norva/state.json", "{}");
  putFile(".norva/cache/aa", "x");
  auto published = Publish(publishOptions("20240501-120000"), key_);
  ASSERT_TRUE(published) << published.error().Message();
  // The engine folder is left out silently: its two files may appear neither here nor among the
  // manifest's paths below.
  EXPECT_EQ(published->skipped,
            no_link ? std::vector<std::string>{} : std::vector<std::string>{"data/link.txt"});

  depot::Manifest manifest;
  ASSERT_NO_FATAL_FAILURE(CheckServedRelease(published->latest, manifest));
  std::vector<std::string> paths;
  for (const depot::File& f : manifest.Files) paths.push_back(f.Path);
  // The order is part of the check: paths sort by byte, so "N" (0x4E) comes before "d" (0x64), and
  // data/sub/ before data/zeros.bin.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"Norva-Main.exe", "data/empty.dat", "data/readme.txt",
                                      "data/sub/deep/one.byte", "data/zeros.bin", "logs/old.log"}));
  EXPECT_EQ(manifest.Version, "20240501-120000");
  EXPECT_EQ(manifest.BuildID, "build-7");
  EXPECT_EQ(manifest.Created, "2024-05-01T12:00:00+02:00");

  // The zero run is one object stored once; every object is counted in the pointer.
  const std::set<std::string> objects = storedObjects();
  const depot::Latest& latest = published->latest;
  // Chunks counts distinct ids, so the zero file adds one and not three.
  EXPECT_EQ(latest.Chunks, static_cast<std::int64_t>(objects.size()));
  std::int64_t store_bytes = 0;
  for (const std::string& id : objects) {
    store_bytes += Stat(store() / depot::ChunkPath(id)).value().size;
  }
  EXPECT_EQ(latest.StoreBytes, store_bytes);
  const PublishProgress& totals = published->totals;
  EXPECT_EQ(totals.chunksNew, latest.Chunks);
  EXPECT_EQ(totals.chunksReused, 2);  // the zero run's second and third chunk
  EXPECT_EQ(totals.storedBytes, store_bytes);
}

TEST_F(PublishTest, ANewVersionReusesTheStoredChunks) {
  ASSERT_TRUE(Publish(publishOptions("20240501-120000"), key_));
  const std::set<std::string> before = storedObjects();

  std::string game = ReadFile(src() / "Norva-Main.exe").value();
  // The 21 inserted bytes shift everything after offset 1500000. Chunks cut at fixed offsets would
  // all change from there on; the limit of two new chunks below holds only if cut points follow
  // the content.
  game.insert(1500000, "a patch of the client");
  putFile("Norva-Main.exe", game);
  ASSERT_FALSE(RemoveFile(src() / "logs" / "old.log"));
  PublishOptions options = publishOptions("20240502-120000");
  options.deleted = {"logs/old.log"};
  options.label = "norva-latest-v9";
  auto second = Publish(options, key_);
  ASSERT_TRUE(second) << second.error().Message();

  const std::set<std::string> after = storedObjects();
  // std::includes needs sorted ranges, which std::set provides. Once every earlier object is known
  // to be present, the difference of the two sizes is the number of objects added.
  EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
  EXPECT_EQ(second->totals.chunksNew, static_cast<std::int64_t>(after.size() - before.size()));
  EXPECT_GE(second->totals.chunksNew, 1);
  EXPECT_LE(second->totals.chunksNew, 2);
  // Reuse is counted per occurrence: the zero file gives three, and the readme and the one-byte
  // file at least one each, so the bound is met even without the executable.
  EXPECT_GE(second->totals.chunksReused, 4);

  depot::Manifest manifest;
  ASSERT_NO_FATAL_FAILURE(CheckServedRelease(second->latest, manifest, "norva-latest-v9"));
  EXPECT_EQ(manifest.Deleted, std::vector<std::string>{"logs/old.log"});
  // Signed with another label, the pointer is not one that the build's launchers accept.
  depot::HTTP http;
  auto server = serveStore();
  http.Base = server->BaseURL();
  auto refused = depot::FetchLatest(Background(), http, key_.PublicKey().value());
  EXPECT_TRUE(Is(refused.error(), depot::ErrNotSigned));
  // The earlier release stays retrievable for launchers that hold its pointer.
  EXPECT_TRUE(http.Get(Background(), "manifests/20240501-120000.json.gz"));
}

TEST_F(PublishTest, AVersionIsPublishedOnceWithOneContent) {
  ASSERT_TRUE(Publish(publishOptions("20240501-120000"), key_));
  // Read before the repeated publish, so the comparison at the end covers that one as well.
  // Ed25519 signatures are deterministic: signing the same content again with the same key gives
  // the same bytes.
  const std::string pointer = ReadFile(store() / "latest.json").value();
  auto again = Publish(publishOptions("20240501-120000"), key_);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->totals.chunksNew, 0);

  putFile("data/readme.txt", "changed");
  auto changed = Publish(publishOptions("20240501-120000"), key_);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().Message(),
            "manifests/20240501-120000.json.gz already holds another release; publish under a "
            "new version");
  EXPECT_EQ(ReadFile(store() / "latest.json").value(), pointer);
}

TEST_F(PublishTest, RefusesBeforeWritingAnything) {
  // setup spoils either the folder or the options, one thing per case. message is compared as a
  // prefix, so a case may leave out the tail of a long message, as the compression level does.
  struct Case {
    const char* name;
    std::function<void(PublishTest&, PublishOptions&)> setup;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"backslash", [](auto& t, auto&) { t.putFile("data/a\\b.txt", "x"); },
       R"("data/a\\b.txt": not a clean relative path)"},
      {"colon", [](auto& t, auto&) { t.putFile("c:x", "x"); },
       R"("c:x": not a clean relative path)"},
      {"letter case",
       [](auto& t, auto&) {
         t.putFile("Data/A.BIN", "x");
         t.putFile("data/a.bin", "y");
       },
       R"("Data/A.BIN" and "data/a.bin" differ only in letter case, which launchers treat as one file)"},
      {"no version", [](auto&, auto& o) { o.version = ""; }, "a release needs a version"},
      {"version", [](auto&, auto& o) { o.version = "../up"; },
       R"(version "../up": not a clean relative path)"},
      {"deleted", [](auto&, auto& o) { o.deleted = {"a//b"}; },
       R"(deleted "a//b": not a clean relative path)"},
      {"label", [](auto&, auto& o) { o.label = "norva-latest"; },
       R"(signing label "norva-latest" is not 15 printable ASCII bytes)"},
      {"level", [](auto&, auto& o) { o.level = 99; }, "compression level 99 is outside"},
      {"engine name", [](auto& t, auto&) { t.putFile("data/a.norva-tmp", "x"); },
       R"("data/a.norva-tmp": a name the update engine keeps for itself)"},
      {"deleted engine name", [](auto&, auto& o) { o.deleted = {".norva/state.json"}; },
       R"(deleted ".norva/state.json": a name the update engine keeps for itself)"},
      {"trailing dot", [](auto& t, auto&) { t.putFile("a.txt.", "x"); },
       R"("a.txt.": a name Windows cannot hold)"},
      {"device name", [](auto& t, auto&) { t.putFile("sound/aux.wav", "x"); },
       R"("sound/aux.wav": a name Windows cannot hold)"},
      {"upper-case fold",
       [](auto& t, auto&) {
         // These names stay different in lower case and meet only in upper case, unlike the
         // letter-case pair above. They are created in the reverse of the order in which the
         // message names them.
         t.putFile("\xcf\x83.txt", "x");
         t.putFile("\xcf\x82.txt", "y");
       },
       "\"\xcf\x82.txt\" and \"\xcf\x83.txt\" are one file on Windows"},
      {"version with a space", [](auto&, auto& o) { o.version = "2024 05"; },
       R"(version "2024 05" may only hold letters, digits and . _ + -)"},
      {"build id", [](auto&, auto& o) { o.buildId = "a/b"; },
       R"(build id "a/b" may only hold letters, digits and . _ + -)"},
      {"mirror",
       [](auto&, auto& o) {
         // The first address is acceptable, so the message has to single out the second.
         o.mirrors = {"http://m1.example/v2", "ftp://m2/v2"};
       },
       R"(mirror "ftp://m2/v2": not an http:// or https:// address)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows reads a backslash as a separator and "c:" as a drive, and takes names that
    // differ in letter case for one file: such folders cannot be made there.
    const std::string name = c.name;
    // Where a backslash separates folders, "a\b" has the parent "a"; elsewhere it is one plain
    // file name without a parent.
    const bool windows_names = Path("a\\b").has_parent_path();
    if (windows_names &&
        (name == "backslash" || name == "colon" || name == "letter case" ||
         name == "trailing dot" || name == "device name" || name == "upper-case fold")) {
      continue;
    }
    // A root per case keeps the bad files of one case out of the next. SetUp is called by hand to
    // fill the new root, and the options are built afterwards because they copy src() and store().
    root_ = dir_.path() / c.name;
    SetUp();
    PublishOptions options = publishOptions("20240501-120000");
    c.setup(*this, options);
    auto published = Publish(options, key_);
    ASSERT_FALSE(published);
    EXPECT_TRUE(published.error().Message().starts_with(c.message)) << published.error().Message();
    EXPECT_FALSE(Stat(store()));
  }
}

TEST_F(PublishTest, AFailedChunkWriteLeavesNoPointer) {
  // A regular file in this place makes it impossible to create the folders below chunks/, so
  // storing the first object fails.
  ASSERT_FALSE(WriteFileAtomically(store() / "chunks", "a file where the chunk folders go"));
  auto published = Publish(publishOptions("20240501-120000"), key_);
  ASSERT_FALSE(published);
  EXPECT_NE(published.error().Message().find("chunks"), std::string::npos)
      << published.error().Message();
  // Manifest and pointer both come after the chunks, so neither may exist.
  EXPECT_FALSE(Stat(store() / "latest.json"));
  EXPECT_FALSE(Stat(store() / "manifests"));
}

TEST(ReleaseKey, SavedPrivateAndLoadedBack) {
  TempDir dir;
  const Path file = dir.path() / "release.key";
  const ReleaseKey key = ReleaseKey::Generate().value();
  ASSERT_FALSE(key.Save(file));
  constexpr auto kPrivate =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  // Only where files keep modes (Windows keeps none): a probe file tells.
  const Path probe = dir.path() / "probe";
  ASSERT_FALSE(WriteFile(probe, ""));
  std::filesystem::permissions(probe, kPrivate);
  if ((std::filesystem::status(probe).permissions() & std::filesystem::perms::all) == kPrivate) {
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all, kPrivate);
  }
  const std::string text = ReadFile(file).value();
  // 32 seed bytes make 64 hex digits, and the newline is the 65th character.
  EXPECT_EQ(text.size(), 65u);
  EXPECT_EQ(ReleaseKey::Load(file).value().PublicKey().value(), key.PublicKey().value());

  // Save returns an Error, which is true when the call failed.
  EXPECT_TRUE(ReleaseKey::Generate().value().Save(file));  // never overwritten
  EXPECT_EQ(ReadFile(file).value(), text);

  // 62 digits are still valid hex, for 31 bytes, so it is the length that Load has to reject. Its
  // message must not repeat the key text.
  ASSERT_FALSE(WriteFile(file, text.substr(0, 62) + "\n"));
  auto shortened = ReleaseKey::Load(file);
  ASSERT_FALSE(shortened);
  EXPECT_EQ(shortened.error().Message().find(text.substr(0, 62)), std::string::npos);
}

}  // namespace
}  // namespace norva::tools

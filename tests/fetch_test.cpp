// norva-release fetch as an operator runs it: the engine without the launcher, against a
// release published with norva-release and served by the patch server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "tools/patch_server.h"
#include "tools/testing/release_program.h"

namespace norva {
namespace {

using ::testing::HasSubstr;

using tools::testing::Outcome;

// Runs the built release program as an operator would and judges it by exit status, stdout and
// stderr. Each test has its own dir_, which holds the key, the source tree, the store and the
// installed game, so nothing carries over between tests.
class FetchTest : public ::testing::Test {
 protected:
  Outcome runRelease(const std::string& args) {
    return tools::testing::RunRelease(NORVA_RELEASE_BIN, dir_.path(), args);
  }
  std::string At(const std::string& name) const { return PathToUtf8(dir_.path() / name); }

  TempDir dir_;
};

TEST_F(FetchTest, InstallsThenFindsTheFolderUpToDate) {
  const Outcome keygen = runRelease("keygen '" + At("key") + "'");
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  // keygen prints the public key on stdout. It is trimmed because it goes into the fetch command
  // line as the value of --pub, while the key file itself is what publish signs with.
  const std::string pub(TrimSpace(keygen.out));
  // An Error converts to true on failure, so ASSERT_FALSE here means that the write succeeded.
  ASSERT_FALSE(WriteFileAtomically(At("src/data/big.bin"), std::string(700 * 1024, 'b')));
  ASSERT_FALSE(WriteFileAtomically(At("src/readme.txt"), "read me"));
  const Outcome published = runRelease(fmt::format(
      "publish --src '{}' --store '{}' --version 20260101-000001 --build-id b1 --key '{}'",
      At("src"), At("store"), At("key")));
  ASSERT_EQ(published.status, 0) << published.err;
  tools::PatchServerOptions options;
  options.store = dir_.path() / "store";
  auto server = tools::PatchServer::Start(options).value();
  // The base URL is known only once the server has started, so the command is put together after
  // that and reused for the second run.
  const std::string fetch =
      fmt::format("fetch --base {} --pub {} --dir '{}'", server->BaseURL(), pub, At("game"));

  // The game folder does not exist yet, so both files count as failing verification and both are
  // patched. The number of bytes downloaded depends on how the store packs them, so the test asks
  // only that it is above 0.
  const Outcome first = runRelease(fetch + " --parallel 2");
  ASSERT_EQ(first.status, 0) << first.err;
  const auto result = nlohmann::json::parse(first.out);
  EXPECT_EQ(result["Version"], "20260101-000001");
  EXPECT_EQ(result["FilesPatched"], 2);
  EXPECT_EQ(result["VerifyFailed"], nlohmann::json({"data/big.bin", "readme.txt"}));
  EXPECT_EQ(result["AlreadyLatest"], false);
  EXPECT_GT(result["Downloaded"], 0);
  EXPECT_THAT(first.err, HasSubstr("planning: 2 files to patch, "));
  EXPECT_THAT(first.err, HasSubstr("done: 2/2 files"));
  EXPECT_EQ(ReadFile(At("game/readme.txt")).value_or(""), "read me");

  // The same folder again, now with --full-verify: no file may be patched, fetched or reported.
  // Comparing the whole object also catches a field added to the output, while parsing both sides
  // makes key order and spacing irrelevant.
  const Outcome again = runRelease(fetch + " --full-verify");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out),
            nlohmann::json::parse(R"({"Version": "20260101-000001", "FilesPatched": 0,
              "FilesDeleted": 0, "Downloaded": 0, "Reused": 0, "VerifyFailed": [],
              "AlreadyLatest": true})"));
}

// The mirrors a pointer names serve the manifest and chunks too; one whose every object is
// garbled costs the bytes it sent, nothing more, and the folder is the release.
TEST_F(FetchTest, InstallsPastAMirrorThatGarblesEverything) {
  const Outcome keygen = runRelease("keygen '" + At("key") + "'");
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  const std::string pub(TrimSpace(keygen.out));
  std::string big(3 << 20, '\0');
  // Varied but repeatable content: the bytes start 0, 61, 123, 185, since 7919 >> 7 is 61 and
  // 15838 >> 7 is 123. The cast keeps the low 8 bits, and the pattern repeats every 32768 bytes.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 7);
  ASSERT_FALSE(WriteFileAtomically(At("src/big.bin"), big));
  ASSERT_FALSE(MakeDirs(dir_.path() / "mirror"));
  tools::PatchServerOptions mirrorOptions;
  mirrorOptions.store = dir_.path() / "mirror";
  // A second loopback address sets the mirror apart from the main server, and port 0 lets the
  // system choose a free port.
  mirrorOptions.listen = "127.0.0.2:0";
  // Started while its folder is still empty, because publish needs the mirror's URL for the
  // pointer; the files are put there afterwards.
  auto mirror = tools::PatchServer::Start(mirrorOptions).value();
  const Outcome published = runRelease(fmt::format(
      "publish --src '{}' --store '{}' --version 20260101-000001 --build-id b1 --key '{}' "
      "--mirror {}",
      At("src"), At("store"), At("key"), mirror->BaseURL()));
  ASSERT_EQ(published.status, 0) << published.err;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path() / "store")) {
    const Path rel = e.path().lexically_relative(dir_.path() / "store");
    // The pointer is left out, so the mirror holds only what the pointer leads to.
    if (!e.is_regular_file() || rel == "latest.json") continue;
    std::string bytes = ReadFile(e.path()).value();
    // One flipped bit in the middle keeps the size right, so only a check of the content can tell
    // the copy from the good file: in a 10-byte file it is byte 5 that changes.
    bytes[bytes.size() / 2] ^= 1;
    ASSERT_FALSE(WriteFileAtomically(dir_.path() / "mirror" / rel, bytes));
  }
  tools::PatchServerOptions options;
  options.store = dir_.path() / "store";
  auto server = tools::PatchServer::Start(options).value();

  const Outcome fetched = runRelease(
      fmt::format("fetch --base {} --pub {} --dir '{}'", server->BaseURL(), pub, At("game")));
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  EXPECT_EQ(ReadFile(At("game/big.bin")).value_or(""), big);
  // The baseline is the size of the chunk files as they lie in the store. The iterator yields
  // folders too, which the test for a regular file leaves out.
  std::int64_t stored = 0;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(dir_.path() / "store" / "chunks")) {
    if (e.is_regular_file()) stored += static_cast<std::int64_t>(e.file_size());
  }
  // The mirror had its turn: its bad body is counted beside every object's good one.
  EXPECT_GT(nlohmann::json::parse(fetched.out)["Downloaded"].get<std::int64_t>(), stored);
}

// A validly signed pointer to an older release is installed only when asked for; the
// publisher, too, puts an older version in front of launchers only when asked to.
TEST_F(FetchTest, NoDowngradeUnlessAskedFor) {
  const Outcome keygen = runRelease("keygen '" + At("key") + "'");
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  const std::string pub(TrimSpace(keygen.out));
  ASSERT_FALSE(WriteFileAtomically(At("src/readme.txt"), "read me"));
  // Returns the outcome instead of asserting on it, since one call below is meant to fail. `extra`
  // follows the closing quote directly, so a flag passed in it has to begin with a space.
  const auto publish = [&](const std::string& version, const std::string& extra) {
    return runRelease(
        fmt::format("publish --src '{}' --store '{}' --version {} --build-id b --key '{}'{}",
                    At("src"), At("store"), version, At("key"), extra));
  };
  ASSERT_EQ(publish("20260102-000001", "").status, 0);
  tools::PatchServerOptions options;
  options.store = dir_.path() / "store";
  auto server = tools::PatchServer::Start(options).value();
  const std::string fetch =
      fmt::format("fetch --base {} --pub {} --dir '{}'", server->BaseURL(), pub, At("game"));
  // Installs 20260102-000001, the version that the later fetches find in the game folder.
  ASSERT_EQ(runRelease(fetch).status, 0);

  const Outcome older = publish("20260101-000001", "");
  EXPECT_EQ(older.status, 1);
  EXPECT_THAT(older.err, HasSubstr("version \"20260101-000001\" does not come after the "
                                   "store's current \"20260102-000001\""));
  // "v3" has 2 characters where "20260102-000001" has 15, and with the flag that earns a warning,
  // not a failure. It also becomes the store's current version, in front of the next publish.
  const Outcome odd = publish("v3", " --allow-downgrade");
  EXPECT_EQ(odd.status, 0) << odd.err;
  EXPECT_THAT(odd.err, HasSubstr("warning: version \"v3\" is not of the 15-character form"));
  ASSERT_EQ(publish("20260101-000001", " --allow-downgrade").status, 0);

  // The store now points to 20260101-000001 while the folder still holds 20260102-000001. The
  // server reads the same store folder, so the earlier fetch command meets the older release
  // without a restart.
  const Outcome refused = runRelease(fetch);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "norva-release fetch: release \"20260101-000001\" is older than the installed "
            "\"20260102-000001\" (--allow-downgrade installs it)\n");
  // The same command with only the flag added, so the flag alone makes the difference.
  const Outcome allowed = runRelease(fetch + " --allow-downgrade");
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(nlohmann::json::parse(allowed.out)["Version"], "20260101-000001");
}

// Exit status 1 stands for a fetch that was tried and failed, 2 for a command line that is
// refused.
TEST_F(FetchTest, FailuresAndMisuse) {
  tools::PatchServerOptions options;
  options.store = dir_.path();
  // The pointer is well-formed JSON and the key passed below has 64 hex digits, which is 32 bytes,
  // so the run gets as far as the signature and the message is about that, not about parsing.
  ASSERT_FALSE(WriteFileAtomically(dir_.path() / "latest.json",
                                   R"({"signed": "{}", "sig": ")" + std::string(128, '0') + "\"}"));
  auto server = tools::PatchServer::Start(options).value();
  const Outcome foreign = runRelease(fmt::format("fetch --base {} --pub {} --dir '{}'",
                                                 server->BaseURL(), std::string(64, 'a'), At("g")));
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(foreign.err, "norva-release fetch: the release is not signed with the Norva key\n");
  // Nothing on stdout, so a script that reads the result there does not take a failure for one.
  EXPECT_EQ(foreign.out, "");
  EXPECT_EQ(runRelease("fetch --base x --pub abc --dir d").status, 2);  // not a 32-byte key
  // The key has the right length here; --base and --dir are what is missing.
  EXPECT_EQ(runRelease("fetch --pub " + std::string(64, 'a')).status, 2);
}

}  // namespace
}  // namespace norva

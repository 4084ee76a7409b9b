// The norva-release program as a release producer runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/io.h"
#include "base/strings.h"
#include "base/testing/temp_dir.h"
#include "depot/cdc.h"
#include "depot/pointer.h"
#include "tools/release_key.h"
#include "tools/testing/release_program.h"

namespace norva::tools {
namespace {

using testing::Outcome;

class NorvaReleaseTest : public ::testing::Test {
 protected:
  Outcome runRelease(const std::string& args) {
    return testing::RunRelease(NORVA_RELEASE_BIN, dir_.path(), args);
  }
  std::string At(const std::string& name) const { return PathToUtf8(dir_.path() / name); }

  TempDir dir_;
};

TEST_F(NorvaReleaseTest, KeygenChunkAndPublish) {
  const Outcome keygen = runRelease("keygen '" + At("release.key") + "'");
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  const std::string seed(TrimSpace(ReadFile(At("release.key")).value()));
  const std::string pub =
      HexEncode(ReleaseKey::Load(At("release.key")).value().PublicKey().value());
  EXPECT_EQ(keygen.out, pub + "\n");
  EXPECT_EQ(runRelease("keygen '" + At("release.key") + "'").status, 1);

  ASSERT_FALSE(WriteFileAtomically(At("game/big.bin"), std::string(3 * 1024 * 1024, 'z')));
  ASSERT_FALSE(WriteFileAtomically(At("game/small.txt"), "small"));
  const Outcome chunk = runRelease("chunk '" + At("game/big.bin") + "'");
  ASSERT_EQ(chunk.status, 0) << chunk.err;
  FileHandle big = FileHandle::Open(At("game/big.bin")).value();
  FileReader reader(big);
  const depot::ChunkedFile cut = depot::ChunkFile(reader).value();
  ASSERT_EQ(cut.Chunks.size(), 2u);
  EXPECT_EQ(chunk.out,
            fmt::format(R"({{"sha256": "{}", "size": 3145728, "chunks": [{{"h": "{}", "s": )"
                        R"(2097152}}, {{"h": "{}", "s": 1048576}}]}})"
                        "\n",
                        cut.SHA256, cut.Chunks[0].ID, cut.Chunks[1].ID));

  const Outcome publish = runRelease(fmt::format(
      "publish --src '{}' --store '{}' --version 20240501-120000 --build-id b1 --key '{}' "
      "--deleted old.dll --deleted=logs/x.log --level 19 --mirror http://127.0.0.2:8080/v2 "
      "--mirror=https://cdn.example/norva/v2",
      At("game"), At("store"), At("release.key")));
  ASSERT_EQ(publish.status, 0) << publish.err;
  EXPECT_NE(publish.err.find("2/2 files"), std::string::npos) << publish.err;
  for (const Outcome& run : {keygen, chunk, publish}) {
    EXPECT_EQ(run.out.find(seed), std::string::npos);
    EXPECT_EQ(run.err.find(seed), std::string::npos);
  }
  auto latest =
      depot::VerifyLatest(ReadFile(At("store/latest.json")).value(), HexDecode(pub).value());
  ASSERT_TRUE(latest) << latest.error().Message();
  EXPECT_EQ(latest->Files, 2);
  EXPECT_EQ(latest->Mirrors,
            (std::vector<std::string>{"http://127.0.0.2:8080/v2", "https://cdn.example/norva/v2"}));

  EXPECT_EQ(runRelease("publish --src '" + At("game") + "'").status, 2);
  const Outcome bad_key =
      runRelease(fmt::format("publish --src '{}' --store '{}' --version v --build-id b --key '{}'",
                             At("game"), At("store2"), At("game/small.txt")));
  EXPECT_EQ(bad_key.status, 1);
  EXPECT_NE(bad_key.err.find("not an Ed25519 seed"), std::string::npos);
}

}  // namespace
}  // namespace norva::tools

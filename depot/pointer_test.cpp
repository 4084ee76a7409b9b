#include "depot/pointer.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "depot/errors.h"
#include "depot/manifest_json.h"
#include "net/testing/http_server.h"
#include "tools/testing/release_key.h"

namespace norva::depot {
namespace {

using net::testing::TestHttpServer;
using tools::testing::TestReleaseKey;

Latest release(std::string version = "20240501.120000") {
  return {2,
          std::move(version),
          "b-1",
          "2024-05-01T12:00:00Z",
          "manifests/m.json.gz",
          HashHex("m").value(),
          1,
          10,
          1000,
          20,
          900,
          {},
          {}};
}

// The envelope with `sig` in place of the one it carries.
std::string withSig(const std::string& payload, const std::string& sig) {
  return EncodeEnvelope({payload, sig});
}

class Pointer : public ::testing::Test {
 protected:
  TestReleaseKey key_;
  const std::string pub_ = key_.publicKey();
};

TEST_F(Pointer, VerifiesTheExactSignedBytes) {
  const Latest l = release();
  EXPECT_EQ(VerifyLatest(key_.pointer(l), pub_).value(), l);

  // Any other bytes under the same signature fail, however equal they read as JSON.
  const std::string payload = EncodeLatest(l);
  const std::string sig = HexEncode(key_.sign(std::string(kSigningLabel) + payload));
  std::string escaped = payload;
  escaped.replace(escaped.find("b-1"), 3, "\\u0062-1");
  const std::string in_order = "\"format\":2,\"version\":\"20240501.120000\"";
  std::string reordered = payload;
  reordered.replace(reordered.find(in_order), in_order.size(),
                    "\"version\":\"20240501.120000\",\"format\":2");
  Latest reread;
  ASSERT_FALSE(ReadLatestJSON(reordered, reread));
  ASSERT_EQ(reread, l);
  for (const std::string& other : {payload + " ", " " + payload, escaped, reordered}) {
    EXPECT_TRUE(VerifyLatest(withSig(other, sig), pub_).error().Same(ErrBadSignature)) << other;
  }
  // The envelope's own escapes do not matter: the decoded string is what was signed.
  std::string envelope = withSig(payload, sig);
  envelope.replace(envelope.find("\\\"format"), 2, "\\u0022");
  EXPECT_EQ(VerifyLatest(envelope, pub_).value(), l);

  EXPECT_TRUE(VerifyLatest(key_.pointer(l, "norva-latest-v3"), pub_).error().Same(ErrBadSignature));
  EXPECT_TRUE(
      VerifyLatest(key_.pointer(l), TestReleaseKey().publicKey()).error().Same(ErrBadSignature));
}

TEST_F(Pointer, KeysThisLauncherDoesNotKnowAreIgnored) {
  Latest l = release();
  l.Mirrors = {"http://m1.example/v2", "https://m2.example/norva/v2"};
  std::string payload = EncodeLatest(l);
  // A key a later producer may add, of any shape, before the end of the object.
  payload.insert(payload.size() - 1, ",\"later\":{\"version\":\"x\",\"list\":[1,\"a\",null]}");
  EXPECT_EQ(VerifyLatest(key_.envelope(payload), pub_).value(), l);
  // So is the list of mirrors by a launcher that reads no such key: the rest reads the same.
  Latest without = l;
  without.Mirrors.clear();
  Latest reread;
  ASSERT_FALSE(ReadLatestJSON(EncodeLatest(l), reread));
  reread.Mirrors.clear();
  EXPECT_EQ(reread, without);
}

TEST_F(Pointer, SignatureField) {
  const std::string payload = EncodeLatest(release());
  const std::string sig = HexEncode(key_.sign(std::string(kSigningLabel) + payload));
  std::string upper = sig;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(VerifyLatest(withSig(payload, upper), pub_));
  for (const std::string& bad : {sig.substr(2), sig + "00", "x" + sig.substr(1), std::string()}) {
    EXPECT_EQ(VerifyLatest(withSig(payload, bad), pub_).error().Message(),
              "latest.json: bad signature field");
  }
}

TEST_F(Pointer, FaultsOfTheDocumentAndOfTheSignedPayload) {
  Latest format3 = release();
  format3.Format = 3;
  Latest unclean = release();
  unclean.Manifest = "../m.json.gz";
  std::string fractional = EncodeLatest(release());
  fractional.replace(fractional.find("\"manifest_size\":1") + 16, 1, "1.5");
  struct Case {
    std::string raw, message;
  };
  const Case cases[] = {
      {"<html>", "latest.json unreadable: syntax error at byte 0: unexpected '<'"},
      {"{\"signed\":1}", "latest.json unreadable: signed: expected a string, found 1"},
      {key_.envelope("not json"), "latest.json payload: syntax error at byte 1: invalid literal"},
      {key_.envelope(fractional),
       "latest.json payload: manifest_size: expected an integer, found 1.5"},
      {key_.pointer(format3), "depot format 3, this launcher reads 2"},
      {key_.pointer(unclean), "manifest path: not a clean relative path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyLatest(c.raw, pub_).error().Message(), c.message) << c.raw;
  }
  const std::string trailing = key_.pointer(release()) + "x";
  EXPECT_EQ(VerifyLatest(trailing, pub_).error().Message(),
            "latest.json unreadable: syntax error at byte " + std::to_string(trailing.size() - 1) +
                ": text after the value");
}

TEST_F(Pointer, FetchLatestOverHTTP) {
  TestHttpServer server;
  std::string served;
  server.http.Get("/v2/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    if (served.empty()) {
      res.status = 404;
      return;
    }
    res.set_content(served, "application/json");
  });
  server.start();
  HTTP f;
  f.Base = server.url("/v2");
  f.Client =
      std::make_shared<net::HttpClient>(net::HttpClientOptions{.proxyFromEnvironment = false});

  const Error missing = FetchLatest(Background(), f, pub_).error();
  EXPECT_TRUE(Is(missing, ErrNotFound));
  EXPECT_FALSE(Is(missing, ErrNotSigned));

  served = TestReleaseKey().pointer(release());
  EXPECT_TRUE(FetchLatest(Background(), f, pub_).error().Same(ErrNotSigned));

  served = withSig(EncodeLatest(release()), "00");
  EXPECT_EQ(FetchLatest(Background(), f, pub_).error().Message(),
            "latest.json: bad signature field");

  served = key_.pointer(release());
  EXPECT_EQ(FetchLatest(Background(), f, pub_).value(), release());
}

TEST_F(Pointer, CarriesAnAnnouncedReleaseOnlyWhenThereIsOne) {
  const Latest plain = release();
  // Without an announcement the payload is what it always was.
  EXPECT_EQ(EncodeLatest(plain).find("upcoming"), std::string::npos);
  EXPECT_FALSE(VerifyLatest(key_.pointer(plain), pub_)->Upcoming);

  Latest announcing = release();
  announcing.Upcoming = UpcomingRelease{"20240601.120000",      "manifests/n.json.gz",
                                        HashHex("n").value(),   77,
                                        "2024-06-01T12:00:00Z", 1 << 20};
  const std::string payload = EncodeLatest(announcing);
  EXPECT_TRUE(payload.ends_with(
      ",\"upcoming\":{\"version\":\"20240601.120000\",\"manifest\":\"manifests/n.json.gz\","
      "\"manifest_sha256\":\"" +
      HashHex("n").value() +
      "\",\"manifest_size\":77,\"live_at\":\"2024-06-01T12:00:00Z\",\"rate\":1048576}}"))
      << payload;
  EXPECT_EQ(VerifyLatest(key_.pointer(announcing), pub_).value(), announcing);

  // The signature covers it like every other key.
  std::string altered = payload;
  altered.replace(altered.find("1048576"), 7, "9999999");
  const std::string sig = HexEncode(key_.sign(std::string(kSigningLabel) + payload));
  EXPECT_TRUE(VerifyLatest(withSig(altered, sig), pub_).error().Same(ErrBadSignature));

  // Keys this launcher does not know are skipped, inside the announcement too; a null one
  // is no announcement.
  struct Case {
    std::string json;
    std::optional<UpcomingRelease> upcoming;
  };
  const std::string head = payload.substr(0, payload.find(",\"upcoming\""));
  const Case cases[] = {
      {head + ",\"hints\":[{\"base\":\"http://m\"}],\"later\":{\"a\":[1,{}]}}", std::nullopt},
      {head + ",\"upcoming\":null}", std::nullopt},
      {head + ",\"upcoming\":{\"version\":\"20240601.120000\",\"extra\":{\"x\":1},\"rate\":5}}",
       UpcomingRelease{"20240601.120000", "", "", 0, "", 5}},
  };
  for (const Case& c : cases) {
    auto read = VerifyLatest(key_.envelope(c.json), pub_);
    ASSERT_TRUE(read) << c.json << ": " << read.error().Message();
    EXPECT_EQ(read->Upcoming, c.upcoming) << c.json;
    EXPECT_EQ(read->Version, plain.Version);
  }
}

TEST(LocalManifest, OnlyTheExactCopyOfTheNamedManifest) {
  TempDir dir;
  Manifest m;
  m.Format = 2;
  m.Version = "20240501.120000";
  m.Chunker = std::string(kChunkerName);
  const std::string raw = EncodeManifest(m).value();
  Latest l = release(m.Version);
  l.ManifestSHA256 = HashHex(raw).value();
  l.ManifestSize = static_cast<std::int64_t>(raw.size());

  EXPECT_FALSE(LocalManifest(dir.path(), l));
  const Path copy = dir.path() / PathFromUtf8(kManifestCopyPath);
  ASSERT_FALSE(WriteFileAtomically(copy, raw));
  const auto local = LocalManifest(dir.path(), l);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->manifest, m);
  EXPECT_EQ(local->raw, raw);

  Latest newer = release("20240601.120000");  // names another manifest
  EXPECT_FALSE(LocalManifest(dir.path(), newer));
  ASSERT_FALSE(WriteFileAtomically(copy, raw.substr(1)));
  EXPECT_FALSE(LocalManifest(dir.path(), l));
}

}  // namespace
}  // namespace norva::depot

/*
 * Pins the exact text of the stored release records, the rules a manifest must pass and the
 * wording of each refusal. Most tests start from one valid manifest and spoil a single part of it,
 * or wrap hand-written JSON in gzip and decode that, so a failure points at one rule. Decoding is
 * followed through its stages: match against the pointer, gzip header, JSON reading, validation
 * and finally the version comparison. Several cases carry two faults at once, and the message they
 * expect fixes which check comes first.
 */
#include "depot/manifest.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>

#include "base/strings.h"
#include "depot/errors.h"
#include "net/gzip.h"

namespace norva::depot {
namespace {

// Full SHA-256 digests, so they pass the length and digit checks; no file content is ever hashed
// against them. They must stay above the other constants of this file that use them, because these
// are initialised from top to bottom.
const std::string kHashA = HashHex("a").value();
const std::string kHashB = HashHex("b").value();

// Passes validation as it stands: the chunk sizes 1 + 2 add up to the file size 3, and the empty
// file has no chunks. Tests index into it, so it must keep two files, with two chunks in the
// first.
Manifest sample() {
  Manifest m;
  m.Format = 2;
  m.Version = "20240501.120000";
  m.BuildID = "b-17";
  m.Created = "2024-05-01T12:00:00Z";
  m.Chunker = std::string(kChunkerName);
  m.Files = {{"bin/game.exe", 3, kHashA, {{kHashA, 1, 9}, {kHashB, 2, 12}}},
             {"data/empty.txt", 0, HashHex("").value(), {}}};
  m.Deleted = {"old/readme.txt"};
  return m;
}

// The reader is a stream buffer, so the text is pulled through an istream; the stream buffer
// iterators keep blanks and the final line feed, which the comparisons need. An Error is true when
// something failed, hence EXPECT_FALSE.
std::string gunzip(std::string_view gz) {
  net::GunzipReader reader(gz, kMaxManifestJSON);
  EXPECT_FALSE(reader.Open());
  std::istream in(&reader);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lets a test hand the decoder text that the encoder would never write, such as wrong types or
// trailing garbage.
std::string gzip(std::string_view text) {
  return net::Gzip(text, 6).value();
}

TEST(EncodeManifest, CompactJSONInFieldOrderWithHTMLSafeEscapes) {
  Manifest m = sample();
  m.Files[0].Path = "a<b>&\"\\\n\t\x01\x7f\xff\xe2\x80\xa8\xc3\xa9";
  // An empty deleted list leaves its key out altogether, whereas the empty chunk list of the
  // second file is still written as null.
  m.Deleted.clear();
  const std::string gz = EncodeManifest(m).value();
  EXPECT_EQ(gunzip(gz),
            "{\"format\":2,\"version\":\"20240501.120000\",\"build_id\":\"b-17\","
            "\"created\":\"2024-05-01T12:00:00Z\",\"chunker\":\"fastcdc-v1-128k-512k-2m\","
            "\"files\":[{\"path\":\"a\\u003cb\\u003e\\u0026\\\"\\\\\\n\\t\\u0001\x7f\\ufffd"
            "\\u2028\xc3\xa9\",\"size\":3,\"sha256\":\"" +
                kHashA + "\",\"chunks\":[{\"h\":\"" + kHashA + "\",\"s\":1,\"c\":9},{\"h\":\"" +
                kHashB +
                "\",\"s\":2,\"c\":12}]},{\"path\":\"data/empty.txt\",\"size\":0,\"sha256\":\"" +
                HashHex("").value() + "\",\"chunks\":null}]}\n");
  // gzip magic, deflate, no flags, no time, "maximum compression", no operating system.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
}

TEST(EncodeManifest, EmptyListsAreNullAndDeletedIsKeptWhenPresent) {
  Manifest m;
  EXPECT_EQ(gunzip(EncodeManifest(m).value()),
            "{\"format\":0,\"version\":\"\",\"build_id\":\"\",\"created\":\"\",\"chunker\":\"\","
            "\"files\":null}\n");
  // The key appears only now that the list has elements, after files.
  m.Deleted = {"x", "y/z"};
  EXPECT_EQ(gunzip(EncodeManifest(m).value()),
            "{\"format\":0,\"version\":\"\",\"build_id\":\"\",\"created\":\"\",\"chunker\":\"\","
            "\"files\":null,\"deleted\":[\"x\",\"y/z\"]}\n");
}

TEST(EncodeManifest, DecodesBackToTheSameManifest) {
  const Manifest m = sample();
  // The second file's empty chunk list is written as null and must read back as an empty list for
  // the two to be equal. A null pointer argument skips the match against a pointer record.
  EXPECT_EQ(DecodeManifest(EncodeManifest(m).value(), nullptr).value(), m);
}

TEST(EncodeLatest, PointerRecordsInFieldOrder) {
  // The values are given by position, so the order of the struct's fields matters. The numbers
  // 123, 4, 5, 6 and 7 all differ, which makes two swapped fields show up in the text. The two
  // empty values at the end are the upcoming release and the mirrors.
  Latest l{2, "20240501.120000", "b-17", "t", "manifests/m<1>.json.gz", kHashA, 123, 4, 5, 6, 7, {},
           {}};
  const std::string without =
      "{\"format\":2,\"version\":\"20240501.120000\",\"build_id\":\"b-17\",\"created\":\"t\","
      "\"manifest\":\"manifests/m\\u003c1\\u003e.json.gz\",\"manifest_sha256\":\"" +
      kHashA + "\",\"manifest_size\":123,\"files\":4,\"bytes\":5,\"chunks\":6,\"store_bytes\":7";
  // Without mirrors the pointer has no key for them at all.
  EXPECT_EQ(EncodeLatest(l), without + "}");
  l.Mirrors = {"http://m1.example/v2", "https://m2.example/a&b"};
  EXPECT_EQ(EncodeLatest(l), without +
                                 ",\"mirrors\":[\"http://m1.example/v2\",\"https://m2.example/"
                                 "a\\u0026b\"]}");
  // The signed part is itself JSON but travels as a string, so its quotes are escaped. Unlike the
  // manifest, neither this text nor the pointer ends with a line feed.
  EXPECT_EQ(EncodeEnvelope({"{\"a\":\"b\"}", "ab01"}),
            "{\"signed\":\"{\\\"a\\\":\\\"b\\\"}\",\"sig\":\"ab01\"}");
}

TEST(CheckRel, CleanRelativePathsOnly) {
  // Empty, "." and ".." segments are refused at the start, in the middle and at the end, as are a
  // backslash and a drive-like "c:".
  for (std::string_view bad : {"", ".", "..", "../x", "a/../b", "a//b", "a/./b", "a/", "/a", "a\\b",
                               "c:x", "a/..", "./a"}) {
    const Error err = CheckRel(bad);
    EXPECT_EQ(err.Message(), "not a clean relative path") << bad;
  }
  // The length is given because a view made from the bare literal would end at the NUL and be the
  // valid path "a".
  EXPECT_TRUE(CheckRel(std::string_view("a\0b", 3))) << "NUL";
  // Segments are compared whole: "..a", "..b" and ".d" merely begin with dots and are ordinary
  // names.
  for (std::string_view good : {"a", "a/b.c", "..a/b", "a/..b", "a/b/c/.d", "\xc3\xa9"}) {
    EXPECT_FALSE(CheckRel(good)) << good;
  }
}

TEST(Hashes, HexFormsAndShortNames) {
  EXPECT_EQ(HashHex("abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(isHex(kHashA));
  // Upper-case digits count as hex here, although the match against a pointer's digest does not
  // accept them.
  EXPECT_TRUE(isHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  // One digit short, one too many, then the right length with a letter outside the hex range.
  EXPECT_FALSE(isHex(kHashA.substr(1)));
  EXPECT_FALSE(isHex(kHashA + "0"));
  EXPECT_FALSE(isHex("g" + kHashA.substr(1)));
  EXPECT_EQ(short_(kHashA), kHashA.substr(0, 12));
  // Text shorter than twelve characters comes back whole.
  EXPECT_EQ(short_("abcde"), "abcde");
}

TEST(VersionNewer, ByteOrderOnlyForFifteenCharacters) {
  struct Case {
    std::string_view a, b;
    bool newer;
  };
  // Any non-empty version is newer than an empty one. Otherwise both sides need fifteen
  // characters: "9" against "10" is false although '9' sorts after '1', and the version cut to
  // fourteen characters does not count as older than its full form.
  const Case cases[] = {
      {"", "", false},
      {"", "20240501.120000", false},
      {"x", "", true},
      {"20240501.120000", "", true},
      {"20240501.120001", "20240501.120000", true},
      {"20240501.120000", "20240501.120001", false},
      {"20240501.120000", "20240501.120000", false},
      {"20240501.120000", "20240501.12000", false},
      {"9", "10", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionNewer(c.a, c.b), c.newer) << c.a << " " << c.b;
}

TEST(Validate, EveryFaultInItsOrder) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*spoil)(Manifest&);
    std::string message;
  };
  // Each chunk limit is exceeded by one: 2097153 against 2097152 (2 MiB) for the size, 2162689
  // against 2162688 (2 MiB + 64 KiB) for the compressed size. Changing a chunk's size also breaks
  // the sum, so "bad chunk" there shows that chunks are checked before they are added up.
  const Case cases[] = {
      {"format",
       [](Manifest& m) {
         // Two faults at once: the message shows that the format is checked before the chunker.
         m.Format = 3;
         m.Chunker = "x";
       },
       "manifest format 3"},
      {"chunker", [](Manifest& m) { m.Chunker = "fastcdc\n"; },
       "manifest chunker \"fastcdc\\n\", this launcher cuts with \"fastcdc-v1-128k-512k-2m\""},
      {"path",
       [](Manifest& m) {
         // The same file gets a bad path and a bad hash, and the path is reported.
         m.Files[1].Path = "../x";
         m.Files[1].SHA256 = "z";
       },
       "\"../x\": not a clean relative path"},
      {"twice",
       [](Manifest& m) {
         // Paths that differ only in letter case count as one file; the message names the later
         // entry.
         m.Files[0].Path = "Data/a.bin";
         m.Files[1].Path = "data/A.BIN";
       },
       "\"data/A.BIN\" listed twice"},
      {"twice, non-ASCII",
       [](Manifest& m) {
         m.Files[0].Path = "\xc3\x89t\xc3\xa9";  // Été
         m.Files[1].Path = "\xc3\xa9t\xc3\x89";  // étÉ
       },
       "\"\xc3\xa9t\xc3\x89\" listed twice"},
      {"sha256", [](Manifest& m) { m.Files[0].SHA256.pop_back(); }, "\"bin/game.exe\": bad sha256"},
      {"chunk id", [](Manifest& m) { m.Files[0].Chunks[1].ID = "abc"; },
       "\"bin/game.exe\": bad chunk"},
      {"chunk c 0", [](Manifest& m) { m.Files[0].Chunks[0].CSize = 0; },
       "\"bin/game.exe\": bad chunk"},
      {"chunk c too big", [](Manifest& m) { m.Files[0].Chunks[0].CSize = 2162689; },
       "\"bin/game.exe\": bad chunk"},
      {"chunk s 0", [](Manifest& m) { m.Files[0].Chunks[0].Size = 0; },
       "\"bin/game.exe\": bad chunk"},
      {"chunk s too big", [](Manifest& m) { m.Files[0].Chunks[0].Size = 2097153; },
       "\"bin/game.exe\": bad chunk"},
      {"sum", [](Manifest& m) { m.Files[0].Size = 4; },
       "\"bin/game.exe\": chunks add up to 3, file is 4"},
      {"deleted",
       [](Manifest& m) {
         // The first entry is fine, so the message must name the second.
         m.Deleted = {"ok", "a//b"};
       },
       "deleted \"a//b\": not a clean relative path"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that the faults do not add up.
    Manifest m = sample();
    c.spoil(m);
    EXPECT_EQ(m.Validate().Message(), c.message) << c.name;
  }
}

TEST(Validate, AcceptsTheLimitsAndUncheckedFields) {
  Manifest m = sample();
  // The largest sizes still allowed; one more in either is the "bad chunk" of the test above. The
  // file size has to follow, since it must equal the sum.
  m.Files[0].Chunks = {{kHashA, 2097152, 2162688}};
  m.Files[0].Size = 2097152;
  m.Files[0].SHA256 = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  m.Version = "";
  m.Deleted = {"bin/game.exe"};  // also listed: cleanup skips it, validation does not care
  EXPECT_FALSE(m.Validate());
  // A release without files is valid, even with a deleted path left in it.
  m.Files.clear();
  EXPECT_FALSE(m.Validate());
}

// ---- DecodeManifest

std::string manifestJSON(std::string_view files) {
  // The argument is pasted in as raw JSON, so a test can pass a value of the wrong type for the
  // list. The build id and the creation time are left out, and validation does not ask for them.
  return "{\"format\":2,\"version\":\"v\",\"chunker\":\"fastcdc-v1-128k-512k-2m\",\"files\":" +
         std::string(files) + "}";
}

// Other tests search this text for "size":1 and "s":1 and replace the digit, so that spelling must
// stay as it is.
const std::string kFileA = "{\"path\":\"a\",\"size\":1,\"sha256\":\"" + kHashA +
                           "\",\"chunks\":[{\"h\":\"" + kHashA + "\",\"s\":1,\"c\":5}]}";

// Digest and size are those of the compressed bytes, not of the JSON inside. The version is passed
// separately so that a test can make it alone differ.
Latest pointerTo(std::string_view raw, std::string version) {
  Latest l;
  l.Format = 2;
  l.Version = std::move(version);
  l.ManifestSHA256 = HashHex(raw).value();
  l.ManifestSize = static_cast<std::int64_t>(raw.size());
  return l;
}

TEST(DecodeManifest, ProvesTheBytesAgainstThePointerFirst) {
  const std::string raw = EncodeManifest(sample()).value();
  Latest l = pointerTo(raw, sample().Version);
  EXPECT_EQ(DecodeManifest(raw, &l).value(), sample());

  Latest wrong_size = l;
  ++wrong_size.ManifestSize;
  // The digest is compared as text, so the same value in upper case does not match.
  Latest upper = l;
  for (char& c : upper.ManifestSHA256) c = static_cast<char>(std::toupper(c));
  Latest other_digest = l;
  other_digest.ManifestSHA256 = kHashA;
  for (const Latest* p : {&wrong_size, &upper, &other_digest}) {
    EXPECT_EQ(DecodeManifest(raw, p).error().Message(),
              "manifest does not match the signed pointer");
  }
  // Without a pointer there is nothing to match.
  EXPECT_TRUE(DecodeManifest(raw, nullptr));
}

TEST(DecodeManifest, VersionIsComparedOnlyAfterValidation) {
  const std::string good = EncodeManifest(sample()).value();
  // The pointer matches the bytes in digest and size; only the version is another.
  Latest l = pointerTo(good, "20240502.000000");
  EXPECT_EQ(DecodeManifest(good, &l).error().Message(),
            "manifest version differs from the pointer");

  Manifest faulty = sample();
  faulty.Format = 1;
  const std::string bad = EncodeManifest(faulty).value();
  // The pointer is rebuilt for the new bytes, or the digest mismatch would be reported first. Both
  // the format and the version are now wrong, and the format wins.
  l = pointerTo(bad, "20240502.000000");
  EXPECT_EQ(DecodeManifest(bad, &l).error().Message(), "manifest format 1");
}

TEST(DecodeManifest, GzipHeaderFaultsPassThroughUnchanged) {
  const std::string gz = gzip(manifestJSON("[]"));
  struct Case {
    std::string raw, message;
  };
  // These messages lack the "manifest unreadable" prefix that later faults get. The cases are no
  // bytes, half of the ten-byte header, text without the gzip magic, and a method byte of 7 where
  // deflate is 8.
  const Case cases[] = {
      {"", "gzip: unexpected EOF"},
      {gz.substr(0, 5), "gzip: unexpected EOF"},
      {manifestJSON("[]"), "gzip: incorrect header check"},
      {std::string("\x1f\x8b\x07") + gz.substr(3), "gzip: unknown compression method"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeManifest(c.raw, nullptr).error().Message(), c.message);
  }
}

TEST(DecodeManifest, UnreadableContent) {
  const std::string gz = gzip(manifestJSON("[" + kFileA + "]"));
  std::string corrupt = gz;
  // Index 12 lies past the ten fixed header bytes, so the damage hits the compressed data. Which
  // fault the inflater then finds is left open, so only the prefix of the message is checked.
  corrupt[12] = static_cast<char>(~corrupt[12]);
  struct Case {
    std::string raw, message;
  };
  // The place is named by keys and indexes: nothing for the document itself, "files" for the list,
  // "files[0]" for its first element.
  const Case cases[] = {
      {gz.substr(0, gz.size() / 2), "manifest unreadable: gzip: unexpected EOF"},
      {gzip("not json"), "manifest unreadable: syntax error at byte 1: invalid literal"},
      {gzip(""), "manifest unreadable: syntax error at byte 0: unexpected end of input"},
      {gzip("[]"), "manifest unreadable: expected an object, found a list"},
      {gzip(manifestJSON("{}")), "manifest unreadable: files: expected a list, found an object"},
      {gzip(manifestJSON("[7]")), "manifest unreadable: files[0]: expected an object, found 7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeManifest(c.raw, nullptr).error().Message(), c.message);
  }
  EXPECT_TRUE(DecodeManifest(corrupt, nullptr)
                  .error()
                  .Message()
                  .starts_with("manifest unreadable: gzip: "));
}

TEST(DecodeManifest, IntegerFieldsTakeJSONIntegersOnly) {
  struct Case {
    std::string value, message;
  };
  // 1.0 and 1e0 are whole numbers by value but are refused for how they are written. The last case
  // is 2^63, one above the largest 64-bit signed integer, and is refused rather than wrapped.
  const Case cases[] = {
      {"1.5", "manifest unreadable: files[0].size: expected an integer, found 1.5"},
      {"1.0", "manifest unreadable: files[0].size: expected an integer, found 1.0"},
      {"1e0", "manifest unreadable: files[0].size: expected an integer, found 1e0"},
      {"\"1\"", "manifest unreadable: files[0].size: expected an integer, found a string"},
      {"true", "manifest unreadable: files[0].size: expected an integer, found a boolean"},
      {"9223372036854775808",
       "manifest unreadable: files[0].size: expected an integer, found 9223372036854775808"},
  };
  for (const Case& c : cases) {
    std::string file = kFileA;
    // "size": with its quotes and colon is seven characters long, so the offset lands on the
    // digit.
    file.replace(file.find("\"size\":1") + 7, 1, c.value);
    EXPECT_EQ(DecodeManifest(gzip(manifestJSON("[" + file + "]")), nullptr).error().Message(),
              c.message);
  }
  std::string chunk_size = kFileA;
  chunk_size.replace(chunk_size.find("\"s\":1") + 4, 1, "1.0");
  EXPECT_EQ(DecodeManifest(gzip(manifestJSON("[" + chunk_size + "]")), nullptr).error().Message(),
            "manifest unreadable: files[0].chunks[0].s: expected an integer, found 1.0");
  const std::string format = "{\"format\":2e0}";
  EXPECT_EQ(DecodeManifest(gzip(format), nullptr).error().Message(),
            "manifest unreadable: format: expected an integer, found 2e0");
}

TEST(DecodeManifest, EmptyFilesWithAnyFormOfNoChunks) {
  const std::string empty = HashHex("").value();
  // Each piece brings its own leading comma, so that the last case can drop the key completely.
  for (std::string chunks : {",\"chunks\":[]", ",\"chunks\":null", ""}) {
    const std::string file =
        "{\"path\":\"e\",\"size\":0,\"sha256\":\"" + empty + "\"" + chunks + "}";
    const auto m = DecodeManifest(gzip(manifestJSON("[" + file + "]")), nullptr);
    // ASSERT ends the test here on failure, because the result may not be dereferenced when it
    // holds an error.
    ASSERT_TRUE(m) << chunks << ": " << m.error().Message();
    EXPECT_TRUE(m->Files.at(0).Chunks.empty());
  }
}

TEST(DecodeManifest, UnknownKeysNullsAndTrailingText) {
  // The unknown "x" contains a "path" of the wrong type. It must be skipped as a whole: neither an
  // error nor a value for the file's own path.
  const std::string file =
      "{\"x\":{\"path\":5,\"y\":[[{}],1.5]},\"path\":\"a\",\"size\":1,"
      "\"sha256\":\"" +
      kHashA + "\",\"chunks\":[{\"h\":\"" + kHashA +
      "\",\"s\":1,\"c\":5,\"extra\":\"z\"}],\"more\":null}";
  const std::string text =
      "{\"unknown\":[1,{\"a\":[]}],\"format\":2,\"version\":\"v\","
      "\"build_id\":null,\"chunker\":\"fastcdc-v1-128k-512k-2m\","
      "\"deleted\":null,\"files\":[" +
      file + "]}";
  // Reading stops after the first JSON value, so neither the second object with its unsupported
  // format nor the garbage has any effect.
  const auto m = DecodeManifest(gzip(text + "\n{\"format\":3} and then garbage"), nullptr);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->Files.size(), 1u);
  EXPECT_EQ(m->Files[0].Chunks.at(0).CSize, 5);
  EXPECT_EQ(m->BuildID, "");
  EXPECT_TRUE(m->Deleted.empty());
}

TEST(DecodeManifest, DecompressedSizeIsLimitedWhileReading) {
  // A document longer than 256 MiB: inflated bit by bit, never held whole.
  std::string text = "{\"format\":2,";
  // Blanks between tokens are legal JSON, so the size limit is the first thing that can fail. It
  // is reached twelve blanks before the end of the padding, as the opening text takes twelve
  // bytes.
  text.append(kMaxManifestJSON, ' ');
  text += "}";
  const std::string bomb = net::Gzip(text, 1).value();
  text = {};
  // Below 4 MiB compressed, so the real size only shows while inflating.
  EXPECT_LT(bomb.size(), 4u << 20);
  EXPECT_EQ(DecodeManifest(bomb, nullptr).error().Message(),
            "manifest unreadable: decompressed content larger than 268435456 bytes");
}

// Names the engine uses for itself are never a release's, in any letter case.
TEST(Validate, RefusesTheEnginesOwnNames) {
  // The flag tells whether the path is accepted. ".norva" is reserved only as the whole first
  // segment, so "x/.norva/y" and ".norvax/y" pass; the ending ".norva-tmp" is reserved in any
  // directory, but not with ".txt" after it.
  const std::pair<std::string, bool> cases[] = {
      {".norva/state.json", false}, {".NORVA/x", false},       {"a.norva-tmp", false},
      {"d/A.NORVA-TMP", false},     {".norva", false},         {"x/.norva/y", true},
      {".norvax/y", true},          {"a.norva-tmp.txt", true},
  };
  for (const auto& [path, accepted] : cases) {
    Manifest m;
    m.Format = 2;
    m.Chunker = kChunkerName;
    // Copied before the file is added, so one manifest has the path only as a file and the other
    // only as a deleted entry.
    Manifest d = m;
    d.Deleted = {path};
    m.Files.push_back({path, 0, kHashA, {}});
    EXPECT_EQ(!m.Validate(), accepted) << path;
    if (!accepted) {
      EXPECT_EQ(m.Validate().Message(),
                Quote(path) + ": a name the update engine keeps for itself");
    }
    EXPECT_EQ(!d.Validate(), accepted) << path;
  }
}

TEST(DecodeManifest, NothingAfterAFaultyEntryIsKept) {
  std::string files = "[" + kFileA;
  // The reader checks the last element before it appends the next, so the list stops at files[1]
  // with its empty path and the later entries are skipped. Validation then reports that entry,
  // hence no "manifest unreadable" prefix.
  for (int i = 0; i < 3; ++i) files += ",{\"path\":\"\"}," + kFileA;
  const auto m = DecodeManifest(gzip(manifestJSON(files + "]")), nullptr);
  EXPECT_EQ(m.error().Message(), "\"\": not a clean relative path");
}

TEST(CheckWindowsNames, NamesAndPairsWindowsCannotHold) {
  // An empty message means that all the paths are accepted. The first case holds near misses of
  // reserved names. A reserved name is refused in any segment and letter case, with or without an
  // extension, and a trailing dot or space is refused in directory names too.
  const std::pair<std::vector<std::string_view>, std::string> cases[] = {
      {{"a.txt", "b/c.dat", "console/x", "com0", "lpt10", "nul-x"}, ""},
      {{"a.txt."}, "\"a.txt.\": a name Windows cannot hold"},
      {{"d /x"}, "\"d /x\": a name Windows cannot hold"},
      {{"aux.txt"}, "\"aux.txt\": a name Windows cannot hold"},
      {{"x/Con"}, "\"x/Con\": a name Windows cannot hold"},
      {{"nul"}, "\"nul\": a name Windows cannot hold"},
      {{"COM1.log"}, "\"COM1.log\": a name Windows cannot hold"},
      {{"lpt9"}, "\"lpt9\": a name Windows cannot hold"},
      {{"a?b"}, "\"a?b\": a name Windows cannot hold"},
      {{"a<b"}, "\"a<b\": a name Windows cannot hold"},
      {{"a\"b"}, "\"a\\\"b\": a name Windows cannot hold"},
      {{"a|b"}, "\"a|b\": a name Windows cannot hold"},
      {{"a*b"}, "\"a*b\": a name Windows cannot hold"},
      {{"a\x01"}, "\"a\\x01\": a name Windows cannot hold"},
      {{"Data/a", "data/A"}, "\"Data/a\" and \"data/A\" are one file on Windows"},
      // Upper-casing folds both sigmas to one letter; lower-casing keeps them apart.
      {{"\xcf\x83.txt", "\xcf\x82.txt"},
       "\"\xcf\x83.txt\" and \"\xcf\x82.txt\" are one file on Windows"},
  };
  for (const auto& [paths, message] : cases) {
    EXPECT_EQ(CheckWindowsNames(paths).Message(), message) << paths.front();
  }
}

}  // namespace
}  // namespace norva::depot

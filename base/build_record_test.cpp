#include "base/build_record.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace norva {
namespace {

TEST(BuildRecord, FoundAmongOtherBytesLastValueWins) {
  TempDir dir;
  const Path exe = dir.path() / "launcher";
  std::string content(5000, '\0');
  content += "\x7fNORVA-BUILD-RECORD-1\n";  // a mark without a proper record is skipped
  content += "garbage";
  content +=
      "\x7fNORVA-BUILD-RECORD-1\nNORVA_GAME_TLS_NAME=a.example\nNORVA_PUBLIC=1\n"
      "NORVA_GAME_TLS_NAME=game.example\n\x7f";
  content += std::string(100, 'x');
  ASSERT_FALSE(WriteFile(exe, content));
  const BuildRecord record = ReadBuildRecord(exe).value();
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(BuildRecordValue(record, "NORVA_GAME_TLS_NAME"), "game.example");
  EXPECT_EQ(BuildRecordValue(record, "NORVA_PUBLIC"), "1");
  EXPECT_EQ(BuildRecordValue(record, "NORVA_LOCAL_TEST"), std::nullopt);
}

TEST(BuildRecord, MissingRecordOrFileFails) {
  TempDir dir;
  ASSERT_FALSE(WriteFile(dir.path() / "plain", "no record here"));
  EXPECT_TRUE(ReadBuildRecord(dir.path() / "plain").error());
  EXPECT_TRUE(Is(ReadBuildRecord(dir.path() / "absent").error(), ErrNotExist));
}

}  // namespace
}  // namespace norva

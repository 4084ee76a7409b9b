#include "launcher/actualizare_semnata.h"

#include <gtest/gtest.h>

#include "launcher/main/self_replace.h"

namespace norva::launcher {
namespace {

TEST(SePoateSterge, KeptFoldersNamesAndRules) {
  const Path langa = PathFromUtf8("/games/Norva");
  const std::pair<std::string, bool> cases[] = {
      {"data/old.pak", true},
      {"screenshot/2024/a.png", false},
      {"Data/User_Data/x.dat", false},
      {".norva/cache/abc", false},
      {"data/user_database.bin", true},  // not inside data/user_data
      {"sub/dir/Patch.TXT", false},
      {"client.cfg", false},
      {"LOG/x.log", false},
      {"syserr.txt.1", false},
      {"logfile.txt", false},
      {"log.txt", false},
      {"catalog.txt", true},
      {"syserr.log2", true},
      {"bin/NORVA-MAIN.EXE", false},
      {"deep/" + numeleMeu(), false},
      {"tools/norva_patcher.exe", false},
      {"a\\b", false},
      {"c:x", false},
      {"/etc/passwd", false},
      {"a//b", false},
      {"./a", false},
      {"a/../b", false},
      {"..", false},
      {"", false},
  };
  for (const auto& [rel, want] : cases) EXPECT_EQ(sePoateSterge(langa, rel), want) << rel;
}

}  // namespace
}  // namespace norva::launcher

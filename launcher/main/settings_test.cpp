#include "launcher/main/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "base/testing/temp_dir.h"

namespace norva::launcher {
namespace {

TEST(AdresaPatch, PatchFileOrDerivedAddress) {
  struct Case {
    std::optional<std::string> patch;
    std::string host, want;
  };
  const Case cases[] = {
      {std::nullopt, "10.0.0.5", "http://10.0.0.5:30200/v2"},
      {std::nullopt, "::1", "http://[::1]:30200/v2"},
      {std::nullopt, "game.example", "http://game.example:30200/v2"},
      {"https://patch.example/v2///\n", "h", "https://patch.example/v2"},
      {"  http://127.0.0.1:8080  ", "h", "http://127.0.0.1:8080"},
      {"HTTPS://patch.example", "h", "http://h:30200/v2"},  // scheme is case-sensitive
      {"patch.example/v2", "h", "http://h:30200/v2"},
      {"https:///", "h", "http://h:30200/v2"},  // a scheme without a host
      {"", "h", "http://h:30200/v2"},
      // No host: as if the file named no address.
      {"http://", "h", "http://h:30200/v2"},
      {"https:///v2", "h", "http://h:30200/v2"},
      {"http://:8080/v2", "h", "http://h:30200/v2"},
      {"http://user@/v2", "h", "http://h:30200/v2"},
      {"http://[]:8080", "h", "http://h:30200/v2"},
      {"http://[::1]:8080/v2/", "h", "http://[::1]:8080/v2"},
      {"http://user@patch.example?x", "h", "http://user@patch.example?x"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.patch) {
      ASSERT_FALSE(WriteFile(dir.path() / "patch.txt", *c.patch));
    }
    EXPECT_EQ(adresaPatch(dir.path(), c.host), c.want) << c.patch.value_or("(none)");
  }
}

TEST(CitesteServerPublic, TrimmedOrEmpty) {
  TempDir dir;
  EXPECT_EQ(citesteServerPublic(dir.path()), "");
  ASSERT_FALSE(WriteFile(dir.path() / "server.txt", " \t\r\n"));
  EXPECT_EQ(citesteServerPublic(dir.path()), "");
  ASSERT_FALSE(WriteFile(dir.path() / "server.txt", "\n fe80::1 \r\n"));
  EXPECT_EQ(citesteServerPublic(dir.path()), "fe80::1");
  // Bracketed like the host of an address: the same host, so that it is bracketed once.
  ASSERT_FALSE(WriteFile(dir.path() / "server.txt", "[::1]\n"));
  EXPECT_EQ(citesteServerPublic(dir.path()), "::1");
  EXPECT_EQ(adresaPatch(dir.path(), citesteServerPublic(dir.path())), "http://[::1]:30200/v2");
  ASSERT_FALSE(WriteFile(dir.path() / "server.txt", "[]"));
  EXPECT_EQ(citesteServerPublic(dir.path()), "");
}

TEST(ScrieRetea, PublicBuildKeepsLiveAndLocalOnly) {
  struct Case {
    std::optional<std::string> before;
    bool public_;
    std::string after;
  };
  const Case cases[] = {
      {" LIVE \n", true, " LIVE \n"},    {"Local", true, "Local"},
      {"tailscale\n", true, "live\n"},   {std::nullopt, true, "live\n"},
      {"local\n", false, "tailscale\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.before) {
      ASSERT_FALSE(WriteFile(dir.path() / "retea.txt", *c.before));
    }
    ASSERT_FALSE(scrieRetea(dir.path(), c.public_));
    EXPECT_EQ(ReadFile(dir.path() / "retea.txt").value(), c.after) << c.before.value_or("-");
  }
}

#ifndef _WIN32
// Links and file modes as Linux has them.
TEST(ScrieRetea, ReplacesALinkAndGivesTheFileItsOwnMode) {
  TempDir dir;
  const Path elsewhere = dir.path() / "elsewhere.txt";
  ASSERT_FALSE(WriteFile(elsewhere, "tailscale\n", 0600));
  std::filesystem::create_symlink(elsewhere, dir.path() / "retea.txt");
  ASSERT_FALSE(scrieRetea(dir.path(), true));
  EXPECT_EQ(ReadFile(elsewhere).value(), "tailscale\n") << "written through the link";
  const auto written = std::filesystem::symlink_status(dir.path() / "retea.txt");
  EXPECT_EQ(written.type(), std::filesystem::file_type::regular);
  EXPECT_EQ(ReadFile(dir.path() / "retea.txt").value(), "live\n");

  ASSERT_FALSE(WriteFile(dir.path() / "retea.txt", "tailscale\n", 0600));
  ::chmod(PathToUtf8(dir.path() / "retea.txt").c_str(), 0600);
  ASSERT_FALSE(scrieRetea(dir.path(), true));
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(
      std::filesystem::status(dir.path() / "retea.txt").permissions() & std::filesystem::perms::all,
      std::filesystem::perms(0644 & ~umask));
}
#endif

TEST(ScrieRetea, WriteFailureIsReturned) {
  TempDir dir;
  EXPECT_TRUE(scrieRetea(dir.path() / "missing-folder", true));
}

TEST(Agentul, NamesTheReporterAndTheHost) {
  const std::string agent = agentul();
  EXPECT_TRUE(agent.starts_with("NorvaLansator/2 (")) << agent;
  EXPECT_TRUE(agent.ends_with(")"));
  EXPECT_GT(agent.size(), std::string("NorvaLansator/2 ()").size());
}

}  // namespace
}  // namespace norva::launcher

// The build settings as the entry reads them, with a test build's environment hooks.
#include <gtest/gtest.h>

#include <string>

#include <norva/build_settings.h>

#include "depot/testing/scoped_env.h"
#include "launcher/main/settings.h"

namespace norva::launcher {
namespace {

using depot::testing::ScopedEnv;

TEST(CitesteSetarile, BuildValuesWithoutTheHooks) {
  ScopedEnv ports("NORVA_TEST_PORTS", nullptr);
  ScopedEnv clients("NORVA_TEST_CLIENTS", nullptr);
  const setariCompilare s = citesteSetarile();
  EXPECT_EQ(s.gameTLSName, build::kGameTLSName);
  EXPECT_EQ(s.modPublic, build::kPublic);
  EXPECT_EQ(s.serverPublicImplicit, build::kDefaultServer);
  EXPECT_EQ(s.eticheta, "norva-latest-v2");
  EXPECT_EQ(s.porturi,
            std::vector<int>(std::begin(build::kPlayerPorts), std::end(build::kPlayerPorts)));
  ASSERT_EQ(s.clienti.size(), std::size(build::kClients));
  EXPECT_EQ(s.clienti.at(0), build::kClients[0]);
}

// A build for players (a release key given) reads no hooks: whatever the environment says,
// it forwards its own ports and looks for its own clients.
TEST(CitesteSetarile, ABuildForPlayersIgnoresTheHooks) {
  if (build::kTestHooks) GTEST_SKIP() << "a test build (-DNORVA_TEST_HOOKS=ON) reads the hooks";
  ScopedEnv ports("NORVA_TEST_PORTS", "41001");
  ScopedEnv clients("NORVA_TEST_CLIENTS", "a.exe");
  const setariCompilare s = citesteSetarile();
  EXPECT_EQ(s.porturi,
            std::vector<int>(std::begin(build::kPlayerPorts), std::end(build::kPlayerPorts)));
  EXPECT_EQ(s.clienti,
            std::vector<std::string>(std::begin(build::kClients), std::end(build::kClients)));
}

TEST(CitesteSetarile, TestHooksReplacePortsAndClientsItemByItem) {
  if (!build::kTestHooks) GTEST_SKIP() << "needs a test build (-DNORVA_TEST_HOOKS=ON)";
  struct Case {
    const char* porturi;
    const char* clienti;
    std::vector<int> wantPorts;
    std::vector<std::string> wantClients;
  };
  const Case cazuri[] = {
      {"41001", "a.exe", {41001}, {"a.exe"}},
      {" 41001 , 41002,", ",a.exe,, b.exe ", {41001, 41002}, {"a.exe", "b.exe"}},
      {"", "", {}, {}},
  };
  for (const Case& caz : cazuri) {
    ScopedEnv ports("NORVA_TEST_PORTS", caz.porturi);
    ScopedEnv clients("NORVA_TEST_CLIENTS", caz.clienti);
    const setariCompilare s = citesteSetarile();
    EXPECT_EQ(s.porturi, caz.wantPorts) << caz.porturi;
    EXPECT_EQ(s.clienti, caz.wantClients) << caz.clienti;
  }
}

}  // namespace
}  // namespace norva::launcher

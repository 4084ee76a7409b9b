// The build settings as the entry reads them, with a test build's environment hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <norva/build_settings.h>

#include "launcher/main/settings.h"

namespace norva::launcher {
namespace {

// Sets (or, with nullopt, removes) one variable for a test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setTo(value);
  }
  ~ScopedEnv() { setTo(old_); }

 private:
  void setTo(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CitesteSetarile, BuildValuesWithoutTheHooks) {
  ScopedEnv ports("NORVA_TEST_PORTS", std::nullopt);
  ScopedEnv clients("NORVA_TEST_CLIENTS", std::nullopt);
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

TEST(CitesteSetarile, TestHooksReplacePortsAndClientsItemByItem) {
  ASSERT_TRUE(build::kTestHooks) << "the tests run on a build with the hooks";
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

// The launcher's tests describe a plain build (no game TLS identity) unless a test sets one
// itself, so that they pass whatever identity the build under test was given. This covers
// the modules that still read setari(); the others get PlainSettings() (plain_settings.h).
#include <gtest/gtest.h>

#include "launcher/main/settings.h"

namespace norva::launcher {
namespace {

class PlainBuild : public ::testing::Environment {
 public:
  void SetUp() override { setari().gameTLSName.clear(); }
};

const auto* const kPlainBuild = ::testing::AddGlobalTestEnvironment(new PlainBuild);

}  // namespace
}  // namespace norva::launcher

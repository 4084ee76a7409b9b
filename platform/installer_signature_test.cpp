#include "platform/installer_signature.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "platform/system.h"

namespace norva::platform {
namespace {

// Nothing the tests can make is signed by Microsoft: every file is refused, this unsigned
// test program among them; a missing one cannot even be held.
TEST(InstallerSignature, RefusesWhatMicrosoftDidNotSign) {
  TempDir dir;
  const Path empty = dir.path() / "empty.exe";
  const Path garbage = dir.path() / "garbage.exe";
  ASSERT_FALSE(WriteFile(empty, ""));
  ASSERT_FALSE(WriteFile(garbage, "MZ" + std::string(4096, '\x90')));
  const Path self = ExecutablePath().value();
  EXPECT_FALSE(HeldFile::Open(dir.path() / "missing.exe"));
  for (const Path& file : {empty, garbage, self}) {
    const Error err = CheckInstallerSignature(HeldFile::Open(file).value());
    ASSERT_TRUE(err) << PathToUtf8(file);
    EXPECT_TRUE(err.Message().starts_with("the installer's signature check failed"))
        << err.Message();
  }
}

}  // namespace
}  // namespace norva::platform

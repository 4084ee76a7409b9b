// Signed programs that must not pass for Microsoft's: made by the build under a test root of
// our own (win32/testing/sign-installers). Windows refuses that root in its trust
// verification already; Wine lets a chain to an unknown root through, so there the signer's
// organisation and the Microsoft root policy are what refuse them.
#include "platform/installer_signature.h"

#include <gtest/gtest.h>

#include "platform/system.h"

namespace norva::platform {
namespace {

TEST(InstallerSignatureWin32, SignaturesThatAreNotMicrosoftsAreRefused) {
  const Path signed_installers = ExecutablePath()->parent_path() / "signed-installers";
  for (const char* name : {"microsoft-name.exe", "someone-else.exe", "changed.exe"}) {
    const Path file = signed_installers / name;
    ASSERT_TRUE(Stat(file)) << name;
    const Error err = CheckInstallerSignature(HeldFile::Open(file).value());
    ASSERT_TRUE(err) << name;
    EXPECT_TRUE(err.Message().starts_with("the installer's signature check failed"))
        << name << ": " << err.Message();
  }
}

}  // namespace
}  // namespace norva::platform

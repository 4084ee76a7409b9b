#include "launcher/main/lansator.h"

#include <gtest/gtest.h>

#include "launcher/fereastra/fereastra.h"
#include "launcher/ui_module/prezentare.h"

namespace norva::launcher {
namespace {

// Without a window nothing waits, so the test sees the record at once.
TEST(ArataEsecul, TheNativeStartPanelGivesWayToTheError) {
  fereastraGata();
  fereastraProgres(40, "1/2 fisiere", "");
  arataEsecul(Error::New("nu pot porni jocul: access denied"));
  std::lock_guard lock(fStare.mu);
  EXPECT_EQ(fStare.titlu, "Nu a mers");
  EXPECT_EQ(fStare.detaliu, "nu pot porni jocul: access denied");
  EXPECT_EQ(fStare.procent, -1);
  EXPECT_FALSE(fStare.gata);
}

}  // namespace
}  // namespace norva::launcher

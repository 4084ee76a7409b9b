// The build settings of a plain build (no game TLS identity): the launcher's tests describe
// one unless a test sets an identity itself, so that they pass whatever identity the build
// under test was given.
#pragma once

#include "launcher/main/settings.h"

namespace norva::launcher {

inline setariCompilare PlainSettings() {
  setariCompilare s = citesteSetarile();
  s.gameTLSName.clear();
  return s;
}

}  // namespace norva::launcher

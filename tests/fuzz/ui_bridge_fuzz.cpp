// The UI bridge's JSON arguments: whatever the page passes to the bound functions that
// take arguments, the host answers with a value or an error and never fails.
#include "launcher/testing/recording_shell.h"
#include "launcher/ui_module/web_host.h"
#include "launcher/ui_module/web_ui.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  static launcher::RecordingShell shell;
  static launcher::webUI host(&shell);
  static const bool bound = (launcher::leagaFunctiile(shell, host), true);
  (void)bound;
  const std::string_view args = fuzz::Text(data, size);
  for (auto& [name, fn] : shell.bindings) {
    if (name != "norvaAnswer" && name != "norvaReady") continue;
    auto answer = fn(args);
    if (answer) NORVA_FUZZ_REQUIRE(!answer->empty());
  }
  return 0;
}

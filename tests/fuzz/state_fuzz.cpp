// The state file: any content loads, and what is saved loads back the same.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "depot/apply/state.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  // The folder is made once per process, so later inputs overwrite the same state file; mkdtemp
  // writes the final name into tmpl.
  static const Path dir = [] {
    std::string tmpl = PathToUtf8(std::filesystem::temp_directory_path() / "norva-fuzz-XXXXXX");
    return Path(mkdtemp(tmpl.data()));
  }();
  NORVA_FUZZ_REQUIRE(!WriteFileAtomically(depot::statePath(dir), fuzz::Text(data, size)));
  const depot::state st = depot::loadState(dir);
  NORVA_FUZZ_REQUIRE(!st.save(dir));
  // Two loaded states are compared, never the raw input, so content that loading does not keep
  // cannot fail the check.
  const depot::state back = depot::loadState(dir);
  NORVA_FUZZ_REQUIRE(back.Version == st.Version && back.BuildID == st.BuildID &&
                     back.Files == st.Files);
  return 0;
}

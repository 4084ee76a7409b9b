// The local settings files: whatever patch.txt and server.txt hold, the base address is an
// http or https address without a trailing "/", and the server host is trimmed.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/strings.h"
#include "launcher/main/settings.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

NORVA_FUZZ_TARGET(data, size) {
  static const Path dir = [] {
    std::string tmpl = PathToUtf8(std::filesystem::temp_directory_path() / "norva-fuzz-XXXXXX");
    return Path(mkdtemp(tmpl.data()));
  }();
  const std::string_view text = fuzz::Text(data, size);
  const std::size_t half = text.find('\n') == text.npos ? text.size() : text.find('\n');
  NORVA_FUZZ_REQUIRE(!WriteFileAtomically(dir / "patch.txt", text.substr(0, half)));
  NORVA_FUZZ_REQUIRE(!WriteFileAtomically(dir / "server.txt", text.substr(half)));
  const std::string host = launcher::citesteServerPublic(dir);
  NORVA_FUZZ_REQUIRE(host == TrimSpace(host));
  const std::string base = launcher::adresaPatch(dir, host.empty() ? "127.0.0.1" : host);
  NORVA_FUZZ_REQUIRE(base.starts_with("http://") || base.starts_with("https://"));
  NORVA_FUZZ_REQUIRE(!base.ends_with('/'));
  return 0;
}

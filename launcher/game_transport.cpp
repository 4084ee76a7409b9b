#include "launcher/game_transport.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/main/settings.h"

namespace norva::launcher {

namespace {

using namespace std::string_view_literals;
constexpr std::string_view kMarcaj = "NORVA_TLS_TUNNEL_V1\0"sv;

// Where a section's content lies in the file.
struct SectiunePE {
  std::uint32_t inceput;
  std::uint32_t marime;
};

std::uint32_t le(const char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// The first section named exactly `nume` of the PE image in `f`; nullopt when there is
// none. Reads the headers only: the DOS header points to the PE signature, the COFF header
// after it gives the section count and, through the optional header's size, where the
// section table starts; each 40-byte row has an 8-byte name, zero-padded.
Expected<std::optional<SectiunePE>> cautaSectiunea(FileHandle& f, std::string_view nume) {
  char dos[64];
  NORVA_CHECK(f.read_exact_at(dos, sizeof dos, 0));
  if (std::string_view(dos, 2) != "MZ") return std::unexpected(Error::New("no DOS header"));
  const std::uint32_t pe = le(dos + 0x3C, 4);
  char antet[24];
  NORVA_CHECK(f.read_exact_at(antet, sizeof antet, pe));
  if (std::string_view(antet, 4) != "PE\0\0"sv)
    return std::unexpected(Error::New("no PE signature"));
  const std::uint32_t sectiuni = le(antet + 6, 2);
  const std::uint32_t optional = le(antet + 20, 2);
  std::string tabel(sectiuni * 40, '\0');
  NORVA_CHECK(f.read_exact_at(tabel.data(), tabel.size(), std::int64_t{pe} + 24 + optional));
  for (std::uint32_t i = 0; i < sectiuni; ++i) {
    const char* rand = tabel.data() + i * 40;
    const std::string_view numele(rand, ::strnlen(rand, 8));
    if (numele == nume) return SectiunePE{le(rand + 20, 4), le(rand + 16, 4)};
  }
  return std::nullopt;
}

bool areMarcajul(FileHandle& f, const SectiunePE& s) {
  if (s.marime < kMarcaj.size()) return false;
  std::string inceput(kMarcaj.size(), '\0');
  return !f.read_exact_at(inceput.data(), inceput.size(), s.inceput) && inceput == kMarcaj;
}

}  // namespace

Error checkGameTransport(const Path& path) {
  if (setari().gameTLSName.empty()) return {};
  auto f = FileHandle::Open(path);
  if (!f) return f.error();
  auto sectiune = cautaSectiunea(*f, ".nvtls");
  if (!sectiune) {
    return Wrapf(sectiune.error(), "nu pot citi {} ca imagine PE", PathToUtf8(path));
  }
  if (*sectiune && areMarcajul(*f, **sectiune)) return {};
  return Error::New(
      "this launcher requires a client supporting the authenticated game tunnel; repair the "
      "installation");
}

}  // namespace norva::launcher

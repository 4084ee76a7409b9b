#include "launcher/game_transport.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace norva::launcher {

namespace {

using namespace std::string_view_literals;
constexpr std::string_view kMarcaj = "NORVA_TLS_TUNNEL_V1\0"sv;
constexpr std::string_view kSectiunea = ".nvtls";

// Where a section's content lies in the file.
struct pozitieSectiune {
  std::uint64_t inceput;
  std::uint64_t marime;
};

// An unsigned number of `bytes` bytes at `p`, in the given byte order.
std::uint64_t numar(const char* p, int bytes, bool littleEndian = true) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const int at = littleEndian ? bytes - 1 - i : i;
    v = v << 8 | static_cast<unsigned char>(p[at]);
  }
  return v;
}

Error nuE(std::string_view ce) {
  return Error::New(std::string(ce));
}

// The first section named exactly `nume` of the PE image in `f`; nullopt when there is
// none. Reads the headers only: the DOS header points to the PE signature, the COFF header
// after it gives the section count and, through the optional header's size, where the
// section table starts; each 40-byte row has an 8-byte name, zero-padded.
Expected<std::optional<pozitieSectiune>> cautaInPE(FileHandle& f, std::string_view nume) {
  char dos[64];
  NORVA_CHECK(f.ReadExactAt(dos, sizeof dos, 0));
  if (std::string_view(dos, 2) != "MZ") return std::unexpected(nuE("no DOS header"));
  const std::uint64_t pe = numar(dos + 0x3C, 4);
  char antet[24];
  NORVA_CHECK(f.ReadExactAt(antet, sizeof antet, static_cast<std::int64_t>(pe)));
  if (std::string_view(antet, 4) != "PE\0\0"sv) return std::unexpected(nuE("no PE signature"));
  const std::uint64_t sectiuni = numar(antet + 6, 2);
  const std::uint64_t optional = numar(antet + 20, 2);
  std::string tabel(sectiuni * 40, '\0');
  NORVA_CHECK(
      f.ReadExactAt(tabel.data(), tabel.size(), static_cast<std::int64_t>(pe + 24 + optional)));
  for (std::uint64_t i = 0; i < sectiuni; ++i) {
    const char* rand = tabel.data() + i * 40;
    if (std::string_view(rand, ::strnlen(rand, 8)) == nume) {
      return pozitieSectiune{numar(rand + 20, 4), numar(rand + 16, 4)};
    }
  }
  return std::nullopt;
}

// A row of an ELF section table, in either class and byte order.
struct randELF {
  std::uint64_t nume, tip, inceput, marime, legatura;
};

// The first section named exactly `nume` of the ELF file in `f`; nullopt when there is
// none. The file header gives the section table (offset, row size, count) and the row of
// the table of section names; a count or name row too large for the header is kept in row
// 0. Sections without content in the file (SHT_NOBITS) have none to offer.
Expected<std::optional<pozitieSectiune>> cautaInELF(FileHandle& f, std::string_view nume) {
  char antet[64];
  NORVA_CHECK(f.ReadExactAt(antet, 52, 0));
  if (std::string_view(antet, 4) !=
      "\x7f"
      "ELF"sv) {
    return std::unexpected(nuE("no ELF header"));
  }
  if (antet[4] != 1 && antet[4] != 2) return std::unexpected(nuE("unknown ELF class"));
  if (antet[5] != 1 && antet[5] != 2) return std::unexpected(nuE("unknown ELF byte order"));
  const bool e64 = antet[4] == 2, le = antet[5] == 1;
  if (e64) NORVA_CHECK(f.ReadExactAt(antet, 64, 0));
  auto n = [le](const char* p, int bytes) { return numar(p, bytes, le); };
  const std::uint64_t tabelLa = e64 ? n(antet + 0x28, 8) : n(antet + 0x20, 4);
  const std::uint64_t latime = n(antet + (e64 ? 0x3A : 0x2E), 2);
  std::uint64_t randuri = n(antet + (e64 ? 0x3C : 0x30), 2);
  std::uint64_t numeLa = n(antet + (e64 ? 0x3E : 0x32), 2);
  if (tabelLa == 0) return std::nullopt;  // no section table
  if (latime < (e64 ? 64u : 40u)) return std::unexpected(nuE("bad ELF section header size"));

  const std::int64_t marimeFisier = NORVA_TRY(f.Info()).size;
  const auto fisier = static_cast<std::uint64_t>(marimeFisier);
  auto rand = [&](std::uint64_t i) -> Expected<randELF> {
    char r[64];
    if (tabelLa > fisier || i > fisier / latime) {
      return std::unexpected(nuE("section table beyond the end of the file"));
    }
    const std::uint64_t la = tabelLa + i * latime;
    NORVA_CHECK(f.ReadExactAt(r, e64 ? 64 : 40, static_cast<std::int64_t>(la)));
    if (e64) return randELF{n(r, 4), n(r + 4, 4), n(r + 0x18, 8), n(r + 0x20, 8), n(r + 0x28, 4)};
    return randELF{n(r, 4), n(r + 4, 4), n(r + 0x10, 4), n(r + 0x14, 4), n(r + 0x18, 4)};
  };
  if (randuri == 0 || numeLa == 0xffff) {
    const randELF zero = NORVA_TRY(rand(0));
    if (randuri == 0) randuri = zero.marime;
    if (numeLa == 0xffff) numeLa = zero.legatura;
  }
  const randELF numele = NORVA_TRY(rand(numeLa));
  std::string cautat(nume);
  cautat.push_back('\0');
  for (std::uint64_t i = 0; i < randuri; ++i) {
    const randELF r = NORVA_TRY(rand(i));
    if (r.nume > numele.marime || numele.marime - r.nume < cautat.size()) continue;
    std::string citit(cautat.size(), '\0');
    if (f.ReadExactAt(citit.data(), citit.size(),
                      static_cast<std::int64_t>(numele.inceput + r.nume))) {
      continue;
    }
    if (citit != cautat) continue;
    constexpr std::uint64_t kFaraContinut = 8;  // SHT_NOBITS
    return pozitieSectiune{r.inceput, r.tip == kFaraContinut ? 0 : r.marime};
  }
  return std::nullopt;
}

bool areMarcajul(FileHandle& f, const pozitieSectiune& s) {
  if (s.marime < kMarcaj.size()) return false;
  std::string inceput(kMarcaj.size(), '\0');
  return !f.ReadExactAt(inceput.data(), inceput.size(), static_cast<std::int64_t>(s.inceput)) &&
         inceput == kMarcaj;
}

}  // namespace

Error checkGameTransport(const Path& path, std::string_view gameTLSName,
                         platform::ExecutableFormat format) {
  if (gameTLSName.empty()) return {};
  auto f = FileHandle::Open(path);
  if (!f) return f.error();
  const bool elf = format == platform::ExecutableFormat::kElf;
  auto sectiune = elf ? cautaInELF(*f, kSectiunea) : cautaInPE(*f, kSectiunea);
  if (!sectiune) {
    return Wrapf(sectiune.error(), "nu pot citi {} ca imagine {}", PathToUtf8(path),
                 elf ? "ELF" : "PE");
  }
  if (*sectiune && areMarcajul(*f, **sectiune)) return {};
  return Error::New(
      "this launcher requires a client supporting the authenticated game tunnel; repair the "
      "installation");
}

}  // namespace norva::launcher

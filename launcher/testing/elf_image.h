// ELF files for tests of the transport check: a 64-bit little-endian relocatable file as an
// assembler lays it out, with the given sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norva::launcher::testing {

struct ElfSection {
  std::string nume;
  std::string date;
  std::optional<std::uint64_t> marime;  // sh_size, when not the data's size
  bool faraContinut = false;            // SHT_NOBITS
};

inline void PutLittleEndian(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// The file header, each section's data, the table of section names, then the section
// table: the null row, the given sections in order, and the names' row last.
inline std::string ElfImage(const std::vector<ElfSection>& sectiuni) {
  std::string img(64, '\0');
  img.replace(0, 4,
              "\x7f"
              "ELF");
  img[4] = 2, img[5] = 1, img[6] = 1;
  PutLittleEndian(img, 0x10, 1, 2);   // ET_REL: no program, so no system runs it
  PutLittleEndian(img, 0x12, 62, 2);  // x86-64
  PutLittleEndian(img, 0x34, 64, 2);  // header size
  PutLittleEndian(img, 0x3A, 64, 2);  // section header size
  std::vector<std::uint64_t> la;
  for (const auto& s : sectiuni) {
    la.push_back(img.size());
    if (!s.faraContinut) img += s.date;
  }
  std::string nume(1, '\0');
  std::vector<std::uint64_t> numeLa;
  for (const auto& s : sectiuni) {
    numeLa.push_back(nume.size());
    nume += s.nume + '\0';
  }
  const std::uint64_t numeleNumelor = nume.size();
  nume += std::string(".shstrtab") + '\0';
  const std::uint64_t tabelNume = img.size();
  img += nume;
  const std::uint64_t tabel = img.size();
  const std::size_t randuri = sectiuni.size() + 2;
  img += std::string(randuri * 64, '\0');
  for (std::size_t i = 0; i < sectiuni.size(); ++i) {
    const std::size_t r = tabel + (i + 1) * 64;
    const auto& s = sectiuni[i];
    PutLittleEndian(img, r, numeLa[i], 4);
    PutLittleEndian(img, r + 4, s.faraContinut ? 8 : 1, 4);
    PutLittleEndian(img, r + 0x18, la[i], 8);
    PutLittleEndian(img, r + 0x20, s.marime.value_or(s.date.size()), 8);
  }
  const std::size_t r = tabel + (randuri - 1) * 64;
  PutLittleEndian(img, r, numeleNumelor, 4);
  PutLittleEndian(img, r + 4, 3, 4);  // SHT_STRTAB
  PutLittleEndian(img, r + 0x18, tabelNume, 8);
  PutLittleEndian(img, r + 0x20, nume.size(), 8);
  PutLittleEndian(img, 0x28, tabel, 8);
  PutLittleEndian(img, 0x3C, randuri, 2);
  PutLittleEndian(img, 0x3E, randuri - 1, 2);
  return img;
}

}  // namespace norva::launcher::testing

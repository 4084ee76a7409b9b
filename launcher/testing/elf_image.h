// ELF files for tests of the transport check: a 64-bit little-endian relocatable file as an
// assembler lays it out, with the given sections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norva::launcher::testing {

struct ElfSection {
  std::string name;
  std::string data;
  std::optional<std::uint64_t> size;  // sh_size, when not the data's size
  bool noBits = false;                // SHT_NOBITS
};

inline void PutLittleEndian(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// The file header, each section's data, the table of section names, then the section
// table: the null row, the given sections in order, and the names' row last.
inline std::string ElfImage(const std::vector<ElfSection>& sections) {
  std::string img(64, '\0');
  img.replace(0, 4,
              "\x7f"
              "ELF");
  img[4] = 2, img[5] = 1, img[6] = 1;
  PutLittleEndian(img, 0x10, 1, 2);   // ET_REL: no program, so no system runs it
  PutLittleEndian(img, 0x12, 62, 2);  // x86-64
  PutLittleEndian(img, 0x34, 64, 2);  // header size
  PutLittleEndian(img, 0x3A, 64, 2);  // section header size
  std::vector<std::uint64_t> dataAt;
  for (const auto& s : sections) {
    dataAt.push_back(img.size());
    if (!s.noBits) img += s.data;
  }
  std::string names(1, '\0');
  std::vector<std::uint64_t> nameAt;
  for (const auto& s : sections) {
    nameAt.push_back(names.size());
    names += s.name + '\0';
  }
  const std::uint64_t shstrtabName = names.size();
  names += std::string(".shstrtab") + '\0';
  const std::uint64_t namesAt = img.size();
  img += names;
  const std::uint64_t table = img.size();
  const std::size_t rows = sections.size() + 2;
  img += std::string(rows * 64, '\0');
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t r = table + (i + 1) * 64;
    const auto& s = sections[i];
    PutLittleEndian(img, r, nameAt[i], 4);
    PutLittleEndian(img, r + 4, s.noBits ? 8 : 1, 4);
    PutLittleEndian(img, r + 0x18, dataAt[i], 8);
    PutLittleEndian(img, r + 0x20, s.size.value_or(s.data.size()), 8);
  }
  const std::size_t r = table + (rows - 1) * 64;
  PutLittleEndian(img, r, shstrtabName, 4);
  PutLittleEndian(img, r + 4, 3, 4);  // SHT_STRTAB
  PutLittleEndian(img, r + 0x18, namesAt, 8);
  PutLittleEndian(img, r + 0x20, names.size(), 8);
  PutLittleEndian(img, 0x28, table, 8);
  PutLittleEndian(img, 0x3C, rows, 2);
  PutLittleEndian(img, 0x3E, rows - 1, 2);
  return img;
}

}  // namespace norva::launcher::testing

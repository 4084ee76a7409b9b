// PE images for tests of the transport check, laid out as a linker lays them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norva::launcher::testing {

using namespace std::string_literals;

// The tunnel marker a client's ".nvtls" section begins with.
inline const std::string kMarcaj = "NORVA_TLS_TUNNEL_V1\0"s;

struct PeSection {
  std::string nume;
  std::string date;
  std::optional<std::uint32_t> marime;   // SizeOfRawData, when not the data's size
  std::optional<std::uint32_t> inceput;  // PointerToRawData, when not where the data lies
};

inline void PutLittleEndian32(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A PE image as a linker lays it out: DOS header, PE signature, COFF header, a PE32+
// optional header (zeros), the section table, then each section's data.
inline std::string PeImage(const std::vector<PeSection>& sectiuni) {
  std::string img(64 + 24 + 240 + 40 * sectiuni.size(), '\0');
  img[0] = 'M', img[1] = 'Z';
  PutLittleEndian32(img, 0x3C, 64, 4);
  img.replace(64, 4, "PE\0\0"s);
  PutLittleEndian32(img, 68, 0x8664, 2);
  PutLittleEndian32(img, 70, static_cast<std::uint32_t>(sectiuni.size()), 2);
  PutLittleEndian32(img, 84, 240, 2);
  for (std::size_t i = 0; i < sectiuni.size(); ++i) {
    const PeSection& s = sectiuni[i];
    const std::size_t rand = 64 + 24 + 240 + 40 * i;
    img.replace(rand, s.nume.size(), s.nume);
    PutLittleEndian32(img, rand + 8, static_cast<std::uint32_t>(s.date.size()), 4);
    PutLittleEndian32(img, rand + 16, s.marime.value_or(static_cast<std::uint32_t>(s.date.size())),
                      4);
    PutLittleEndian32(img, rand + 20, s.inceput.value_or(static_cast<std::uint32_t>(img.size())),
                      4);
    img += s.date;
  }
  return img;
}

}  // namespace norva::launcher::testing

// PE images for tests of the transport check, laid out as a linker lays them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norva::launcher::testing {

using namespace std::string_literals;

// The tunnel marker a client's ".nvtls" section begins with.
inline const std::string kTunnelMarker = "NORVA_TLS_TUNNEL_V1\0"s;

struct PeSection {
  std::string name;
  std::string data;
  std::optional<std::uint32_t> size;    // SizeOfRawData, when not the data's size
  std::optional<std::uint32_t> offset;  // PointerToRawData, when not where the data lies
};

inline void PutLittleEndian32(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A PE image as a linker lays it out: DOS header, PE signature, COFF header, a PE32+
// optional header (zeros), the section table, then each section's data.
inline std::string PeImage(const std::vector<PeSection>& sections) {
  std::string img(64 + 24 + 240 + 40 * sections.size(), '\0');
  img[0] = 'M', img[1] = 'Z';
  PutLittleEndian32(img, 0x3C, 64, 4);
  img.replace(64, 4, "PE\0\0"s);
  PutLittleEndian32(img, 68, 0x8664, 2);
  PutLittleEndian32(img, 70, static_cast<std::uint32_t>(sections.size()), 2);
  PutLittleEndian32(img, 84, 240, 2);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    const std::size_t row = 64 + 24 + 240 + 40 * i;
    img.replace(row, s.name.size(), s.name);
    PutLittleEndian32(img, row + 8, static_cast<std::uint32_t>(s.data.size()), 4);
    PutLittleEndian32(img, row + 16, s.size.value_or(static_cast<std::uint32_t>(s.data.size())), 4);
    PutLittleEndian32(img, row + 20, s.offset.value_or(static_cast<std::uint32_t>(img.size())), 4);
    img += s.data;
  }
  return img;
}

}  // namespace norva::launcher::testing

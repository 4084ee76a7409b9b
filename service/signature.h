// The signature that groups reports of one problem: an error text with what varies from
// one player to the next taken out, so that ten thousand reports of one fault read as one.
#pragma once

#include <string>
#include <string_view>

namespace norva::service {

// `text` with every quoted path (a quoted text holding "/" or "\") replaced by "<path>",
// every run of hexadecimal digits that looks like a hash or an address (a "0x" prefix, or
// at least 8 digits that mix decimal digits and letters) by "<hex>", every other number by
// "<n>", runs of white space by one space, and the whole cut to kMaxSignature bytes at a
// character boundary.
std::string Signature(std::string_view text);

inline constexpr std::size_t kMaxSignature = 300;

}  // namespace norva::service

// Request addresses.
#pragma once

#include <string>
#include <string_view>

namespace norva::net {

// `base` without its trailing "/" characters, then "/", then `rel` with every byte of its
// segments but the unreserved characters of RFC 3986 percent-encoded.
std::string JoinURL(std::string_view base, std::string_view rel);

}  // namespace norva::net

// Request addresses.
#pragma once

#include <string>
#include <string_view>

namespace norva::net {

// `base` without its trailing "/" characters, then "/", then `rel` with every byte of its
// segments but the unreserved characters of RFC 3986 percent-encoded.
std::string JoinURL(std::string_view base, std::string_view rel);

// Whether a request's body sent to `from` may be sent again to `to`, where a redirect
// points: to the same host (letter case ignored, any port), and from https only to https.
// An address that cannot be read may not.
bool MaySendAgain(std::string_view from, std::string_view to);

}  // namespace norva::net

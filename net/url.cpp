#include "net/url.h"

namespace norva::net {

namespace {
// RFC 3986 unreserved characters stand for themselves in a path segment.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
}  // namespace

std::string JoinURL(std::string_view base, std::string_view rel) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += '/';
  for (const char ch : rel) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || unreserved(c)) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace norva::net

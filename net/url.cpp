#include "net/url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <utility>

#include "base/strings.h"

namespace norva::net {

namespace {
// RFC 3986 unreserved characters stand for themselves in a path segment.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
// Scheme and host of an address, lower-case; nothing when it cannot be read.
std::optional<std::pair<std::string, std::string>> schemeAndHost(std::string_view address) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  std::pair<std::string, std::string> out;
  for (auto [part, into] :
       {std::pair{CURLUPART_SCHEME, &out.first}, {CURLUPART_HOST, &out.second}}) {
    char* text = nullptr;
    const bool read = curl_url_get(url.get(), part, &text, 0) == CURLUE_OK && text;
    if (read) *into = ToLower(text);
    curl_free(text);
    if (!read) return std::nullopt;
  }
  return out;
}

}  // namespace

bool MaySendAgain(std::string_view from, std::string_view to) {
  const auto a = schemeAndHost(from), b = schemeAndHost(to);
  if (!a || !b || a->second != b->second) return false;
  return a->first != "https" || b->first == "https";
}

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

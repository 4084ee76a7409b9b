/*
 * Reads and checks the admin token, derives the session cookie's value from it, finds a cookie in
 * a request header and compares secrets. The functions share no state. Secrets are compared by
 * their digests, and a digest that cannot be made counts as a mismatch or an error, never as a
 * match.
 */
#include "service/admin_auth.h"

#include <openssl/crypto.h>

#include "base/strings.h"
#include "depot/manifest.h"

namespace norva::service {

Expected<std::string> ReadAdminToken(const Path& file) {
  auto raw = ReadFile(file);
  if (!raw) return std::unexpected(Wrapf(raw.error(), "admin token file"));
  const std::string token(TrimSpace(*raw));
  if (token.size() < kMinAdminToken) {
    return std::unexpected(Errorf("admin token file {}: the token must be at least {} characters",
                                  Quote(PathToUtf8(file)), kMinAdminToken));
  }
  for (const char c : token) {
    // The ends are trimmed already, so a space found here is inside the token. Accented letters
    // fail too, as their bytes lie outside '!' to '~'.
    if (c <= ' ' || c > '~') {
      return std::unexpected(Errorf("admin token file {}: the token must be printable ASCII",
                                    Quote(PathToUtf8(file))));
    }
  }
  return token;
}

bool SameSecret(std::string_view expected, std::string_view given) {
  // Digests of equal length, so neither the length nor the first difference shows.
  const Expected<std::string> a = depot::HashHex(expected);
  const Expected<std::string> b = depot::HashHex(given);
  return a && b && CRYPTO_memcmp(a->data(), b->data(), a->size()) == 0;
}

Expected<std::string> AdminSessionValue(std::string_view token) {
  // The label sets the cookie's value apart from the plain digest of the token.
  std::string labelled = "norva-admin-session\n";
  labelled += token;
  return depot::HashHex(labelled);
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = TrimSpace(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t eq = pair.find('=');
    // The whole name has to match, and the first pair that does wins.
    if (eq != std::string_view::npos && TrimSpace(pair.substr(0, eq)) == name) {
      return std::string(TrimSpace(pair.substr(eq + 1)));
    }
  }
  return {};
}

}  // namespace norva::service

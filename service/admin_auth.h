// Who may use the operator's dashboard: whoever shows the admin token, either as
// "Authorization: Bearer TOKEN" (scripts) or through the session cookie that signing in with
// the token sets (the browser). There is no default token: without a token file the
// dashboard is off.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"

namespace norva::service {

// Tokens shorter than this are refused: the token is the dashboard's only lock.
inline constexpr std::size_t kMinAdminToken = 16;

// The token in `file`: its content without surrounding white space, at least kMinAdminToken
// printable ASCII characters.
Expected<std::string> ReadAdminToken(const Path& file);

// Compares in a time that does not depend on where the two differ.
bool SameSecret(std::string_view expected, std::string_view given);

// The session cookie's value for `token`: a digest of it, so the cookie never carries the
// token itself and every instance that shares the token file accepts it; a new token ends
// every session.
Expected<std::string> AdminSessionValue(std::string_view token);

inline constexpr std::string_view kAdminCookie = "norva_admin";

// The value of the cookie `name` in a "Cookie" header, or empty.
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace norva::service

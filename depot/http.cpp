#include "depot/http.h"

#include "depot/errors.h"
#include "net/url.h"

namespace norva::depot {

Expected<std::string> HTTP::Get(const Ctx& ctx, std::string_view rel) {
  const std::shared_ptr<net::HttpClient> client =
      Client ? Client : std::make_shared<net::HttpClient>();
  net::HttpHeaders headers;
  if (!UserAgent.empty()) headers.emplace_back("User-Agent", UserAgent);
  auto res = client->Get(ctx, net::JoinURL(Base, rel), headers, kMaxBody);
  if (!res) {
    if (Is(res.error(), net::ErrBodyTooLarge)) {
      return std::unexpected(Errorf("{}: response too large", rel));
    }
    return std::unexpected(res.error());
  }
  if (res->status == 404) return std::unexpected(Wrapf(ErrNotFound, "{}", rel));
  if (res->status != 200)
    return std::unexpected(Errorf("{}: server answered {}", rel, res->status));
  return std::move(res->body);
}

}  // namespace norva::depot

#include "depot/http.h"

#include "depot/errors.h"
#include "net/url.h"

namespace norva::depot {

Expected<std::string> Fetcher::GetProved(const Ctx& ctx, std::string_view rel, const Proof& prove) {
  std::string body = NORVA_TRY(Get(ctx, rel));
  NORVA_CHECK(prove(body));
  return body;
}

Expected<std::string> HTTP::Get(const Ctx& ctx, std::string_view rel) {
  return GetWatched(ctx, rel, {});
}

Expected<std::string> HTTP::GetWatched(const Ctx& ctx, std::string_view rel,
                                       const net::TransferWatch& watch) {
  const std::shared_ptr<net::HttpClient> client =
      Client ? Client : std::make_shared<net::HttpClient>();
  net::HttpHeaders headers;
  if (!UserAgent.empty()) headers.emplace_back("User-Agent", UserAgent);
  auto res = client->Get(ctx, net::JoinURL(Base, rel), headers, kMaxBody, watch);
  if (!res) {
    if (Is(res.error(), net::ErrBodyTooLarge)) {
      // The cause stays findable: a source of many that sends such a body is not to be asked
      // again.
      return std::unexpected(
          Error::Wrap(fmt::format("{}: response too large", rel), net::ErrBodyTooLarge));
    }
    return std::unexpected(res.error());
  }
  if (res->status == 404) return std::unexpected(Wrapf(ErrNotFound, "{}", rel));
  if (res->status != 200)
    return std::unexpected(Errorf("{}: server answered {}", rel, res->status));
  return std::move(res->body);
}

}  // namespace norva::depot

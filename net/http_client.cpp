#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "base/strings.h"
#include "net/url.h"

namespace norva::net {

const Error ErrBodyTooLarge = Error::New("response body too large");
const Error ErrStalled = Error::New("no byte arrived in time");

namespace {

std::string getenvAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Request {
  std::string_view method;  // as messages name it: "Get", "Post"
  const std::string& url;
  const HttpHeaders& headers;
  std::int64_t bodyLimit = 0;
  const std::string_view* postBody = nullptr;
  bool cutAtLimit = false;  // a longer body is cut, not an error
  const TransferWatch* watch = nullptr;
};

// A body as it arrives: the first MiB in one string, the rest in blocks of a MiB, so that
// growing never moves what was read (a string that doubles holds one and a half times its
// bytes while it moves them) and nothing is set aside for bytes that may never come. The
// blocks are joined once, at the end, each freed as soon as it is copied.
class BodyBuffer {
 public:
  std::size_t size() const { return size_; }

  void append(const char* data, std::size_t n) {
    size_ += n;
    while (n > 0) {
      if (blocks_.empty() || blocks_.back().size() >= kBlock) {
        blocks_.emplace_back();
        if (blocks_.size() > 1) blocks_.back().reserve(kBlock);
      }
      std::string& last = blocks_.back();
      const std::size_t k = std::min(n, kBlock - last.size());
      last.append(data, k);
      data += k;
      n -= k;
    }
  }

  std::string take() {
    if (blocks_.empty()) return {};
    if (blocks_.size() == 1) return std::move(blocks_.front());
    std::string out;
    // Filled from the end, so that each block freed is the one allocated last and its
    // memory can go back to the system at once.
    out.resize_and_overwrite(size_, [this](char* p, std::size_t n) {
      std::size_t end = n;
      while (!blocks_.empty()) {
        std::string& block = blocks_.back();
        end -= block.size();
        std::copy(block.begin(), block.end(), p + end);
        blocks_.pop_back();
      }
      return n;
    });
    return out;
  }

 private:
  static constexpr std::size_t kBlock = 1024 * 1024;
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// The state the transfer callbacks share with the request.
struct Transfer {
  const Context* ctx;
  CURL* easy;
  bool keepBody;
  std::int64_t limit;
  BodyBuffer body;
  bool started = false;
  bool notOk = false;  // the status was not 200, so the body was left unread
  bool tooLarge = false;
  bool cutAtLimit = false;
  bool cut = false;  // the body reached the limit and the rest was left unread
  // A post's first address, and where a redirect would have sent it instead.
  const std::string* origin = nullptr;
  std::string refused{};
  const TransferWatch* watch = nullptr;
  curl_off_t lastCount = 0;  // bytes seen by the last progress call, to tell when more came
  Clock::time_point lastByte = Clock::now();
  bool stalled = false;
  char errorText[CURL_ERROR_SIZE] = "";
};

// Called before each request of a post goes out, the first and every redirected one: a
// post's body (a crash report carries the game's logs) goes where MaySendAgain allows.
int onPostRequest(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  char* now = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &now);
  if (now && MaySendAgain(*t.origin, now)) return CURL_PREREQFUNC_OK;
  t.refused = now ? now : "";
  return CURL_PREREQFUNC_ABORT;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.keepBody) return n;
  if (!t.started) {
    t.started = true;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      t.notOk = true;
      return 0;
    }
  }
  if (static_cast<std::int64_t>(t.body.size() + n) > t.limit) {
    if (t.cutAtLimit) {
      t.body.append(data, static_cast<std::size_t>(t.limit) - t.body.size());
      t.cut = true;
    } else {
      t.tooLarge = true;
    }
    return 0;
  }
  t.body.append(data, n);
  if (t.watch && t.watch->received) t.watch->received(static_cast<std::int64_t>(n));
  return n;
}

// Whether a watched transfer has gone without a byte for longer than its watch allows, from
// its start: the answer's headers count as much as its body.
bool stalled(Transfer& t, curl_off_t dlnow) {
  if (!t.watch || t.watch->stall.count() <= 0) return false;
  const auto now = Clock::now();
  long header_bytes = 0;
  curl_easy_getinfo(t.easy, CURLINFO_HEADER_SIZE, &header_bytes);
  if (const curl_off_t count = dlnow + header_bytes; count != t.lastCount) {
    t.lastCount = count;
    t.lastByte = now;
    return false;
  }
  return now - t.lastByte > t.watch->stall;
}

// libcurl calls this at least about once a second, also while nothing arrives, and also
// right after the last byte of a body came in: a body that arrived whole is delivered even
// when the context ended meanwhile, so that what the server sent is not thrown away.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  if (dltotal > 0 && dlnow >= dltotal) return 0;
  auto& t = *static_cast<Transfer*>(user);
  if (stalled(t, dlnow)) {
    t.stalled = true;
    return 1;
  }
  return t.ctx->Done() ? 1 : 0;
}

// The time a transfer may take: the client's time-out, or the context's deadline when that
// comes first. Zero means no limit.
struct TimeLimit {
  long long ms;
  bool deadline;  // the context's deadline is the one that applies
};
TimeLimit timeLimit(const Context& ctx, std::chrono::milliseconds timeout) {
  TimeLimit limit{std::max<long long>(timeout.count(), 0), false};
  if (const auto deadline = ctx.Deadline()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (limit.ms == 0 || left.count() < limit.ms)
      limit = {std::max<long long>(left.count(), 1), true};
  }
  return limit;
}

// The error of a transfer that did not come to an answer.
Error failure(CURLcode rc, const Transfer& t, const TimeLimit& limit, std::string_view method,
              std::string_view quoted_url) {
  if (rc == CURLE_WRITE_ERROR && t.tooLarge) {
    return Error::Wrap(fmt::format("{} {}: body longer than {} bytes", method, quoted_url, t.limit),
                       ErrBodyTooLarge);
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && !t.refused.empty()) {
    return Errorf("{} {}: not sent again to {}, another host or not https", method, quoted_url,
                  Quote(t.refused));
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled) {
    return Wrapf(ErrStalled, "{} {}: nothing for {} ms", method, quoted_url,
                 t.watch->stall.count());
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    const Error why = t.ctx->Err();
    return Wrapf(why ? why : ErrCanceled, "{} {}", method, quoted_url);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    if (limit.deadline) return Wrapf(ErrDeadlineExceeded, "{} {}", method, quoted_url);
    return Wrapf(ErrDeadlineExceeded, "{} {}: no complete answer within {} ms", method, quoted_url,
                 limit.ms);
  }
  return Errorf("{} {}: {}", method, quoted_url,
                t.errorText[0] ? t.errorText : curl_easy_strerror(rc));
}

// Sets options one after another until libcurl refuses one: a request must not run with
// libcurl's default where it was given a protocol list or a time-out it did not take.
class easyOptions {
 public:
  explicit easyOptions(CURL* easy) : easy_(easy) {}

  template <typename T>
  void set(CURLoption option, T value) {
    if (rc_ != CURLE_OK) return;
    rc_ = curl_easy_setopt(easy_, option, value);
    if (rc_ != CURLE_OK) refused_ = option;
  }

  // Empty when every option was taken.
  Error err() const {
    if (rc_ == CURLE_OK) return {};
    const curl_easyoption* known = curl_easy_option_by_id(refused_);
    return Errorf("option {} refused: {}",
                  known ? std::string(known->name) : std::to_string(static_cast<int>(refused_)),
                  curl_easy_strerror(rc_));
  }

 private:
  CURL* easy_;
  CURLcode rc_ = CURLE_OK;
  CURLoption refused_{};
};

// libcurl's one-time set-up, done by the first client; its result stays for every client.
Error curlReady() {
  static const Error ready = [] {
    const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc == CURLE_OK ? Error{} : Errorf("libcurl: {}", curl_easy_strerror(rc));
  }();
  return ready;
}

// "scheme://host:port" of an address: what a kept connection is good for. Redirects may
// take a handle's connection elsewhere; such a handle only reconnects.
std::string originOf(std::string_view url) {
  const std::size_t host = url.find("://");
  if (host == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, url.find_first_of("/?#", host + 3)));
}

}  // namespace

struct HttpClient::Impl {
  explicit Impl(HttpClientOptions o);
  ~Impl();
  Expected<HttpResponse> perform(const Ctx& ctx, const Request& r);
  CURL* take(std::string_view origin);
  void giveBack(CURL* easy, std::string origin);
  Error shareAll();
  Error setOptions(CURL* easy, CURLU* url, const Request& r, const TimeLimit& limit,
                   curl_slist* headers, Transfer& t);

  const HttpClientOptions options;
  std::string httpProxy, httpsProxy, noProxy;
  CURLSH* share = nullptr;
  Error broken;  // the set-up's failure, which every request then reports
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex poolMu;
  // Idle handles, each keeping its own live connection for the next request, with the
  // origin it is connected to. libcurl does not support one connection cache used by
  // concurrent threads, so the pool is of handles.
  std::vector<std::pair<std::string, CURL*>> idle;
};

HttpClient::Impl::Impl(HttpClientOptions o) : options(o) {
  if (options.proxyFromEnvironment) {
    httpProxy = getenvAny("HTTP_PROXY", "http_proxy");
    httpsProxy = getenvAny("HTTPS_PROXY", "https_proxy");
    noProxy = getenvAny("NO_PROXY", "no_proxy");
  }
  broken = curlReady();
  if (!broken) broken = shareAll();
  if (broken) broken = Wrapf(broken, "HTTP client not made");
}

// Name lookups and TLS sessions are shared by every handle of the client.
Error HttpClient::Impl::shareAll() {
  share = curl_share_init();
  if (!share) return Error::New("libcurl: no share handle");
  CURLSHcode rc = CURLSHE_OK;
  const auto set = [&](CURLSHoption option, auto value) {
    if (rc == CURLSHE_OK) rc = curl_share_setopt(share, option, value);
  };
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  set(CURLSHOPT_USERDATA, this);
  set(
      CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks[data].lock();
      });
  set(
      CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* self) {
        static_cast<Impl*>(self)->locks[data].unlock();
      });
  if (rc != CURLSHE_OK) return Errorf("libcurl share: {}", curl_share_strerror(rc));
  return {};
}

HttpClient::Impl::~Impl() {
  for (const auto& [origin, easy] : idle) curl_easy_cleanup(easy);
  if (share) curl_share_cleanup(share);
}

// A handle whose connection goes to `origin` when one is idle, so that requests to several
// servers (the patch base and its mirrors) each keep their connections.
CURL* HttpClient::Impl::take(std::string_view origin) {
  {
    std::lock_guard lock(poolMu);
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
      if (it->first != origin) continue;
      CURL* easy = it->second;
      idle.erase(std::next(it).base());
      return easy;
    }
  }
  return curl_easy_init();
}

void HttpClient::Impl::giveBack(CURL* easy, std::string origin) {
  curl_easy_reset(easy);  // keeps the live connection
  {
    std::lock_guard lock(poolMu);
    const auto same = std::count_if(idle.begin(), idle.end(),
                                    [&](const auto& entry) { return entry.first == origin; });
    if (same < options.maxIdlePerHost) {
      idle.emplace_back(std::move(origin), easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

Error HttpClient::Impl::setOptions(CURL* easy, CURLU* url, const Request& r, const TimeLimit& limit,
                                   curl_slist* headers, Transfer& t) {
  char* scheme = nullptr;
  curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
  const bool https = scheme && std::string_view(scheme) == "https";
  curl_free(scheme);
  // An empty proxy turns off libcurl's own reading of the environment.
  const std::string& proxy = https ? httpsProxy : httpProxy;

  easyOptions o(easy);
  o.set(CURLOPT_CURLU, url);
  o.set(CURLOPT_SHARE, share);
  o.set(CURLOPT_NOSIGNAL, 1L);
  o.set(CURLOPT_ERRORBUFFER, t.errorText);
  o.set(CURLOPT_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  o.set(CURLOPT_FOLLOWLOCATION, 1L);
  o.set(CURLOPT_MAXREDIRS, 10L);
  o.set(CURLOPT_ACCEPT_ENCODING, "gzip");
  // Windows: trust the system's certificate store, where OpenSSL finds no roots by itself;
  // elsewhere libcurl ignores this and keeps the system's roots.
  o.set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  o.set(CURLOPT_PROXY, proxy.c_str());
  o.set(CURLOPT_NOPROXY, noProxy.c_str());
  o.set(CURLOPT_MAXCONNECTS, 1L);
  o.set(CURLOPT_MAXAGE_CONN,
        static_cast<long>(std::chrono::ceil<std::chrono::seconds>(options.idleTimeout).count()));
  o.set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.ms));
  o.set(CURLOPT_HTTPHEADER, headers);
  o.set(CURLOPT_WRITEFUNCTION, onBody);
  o.set(CURLOPT_WRITEDATA, &t);
  o.set(CURLOPT_NOPROGRESS, 0L);
  o.set(CURLOPT_XFERINFOFUNCTION, onProgress);
  o.set(CURLOPT_XFERINFODATA, &t);
  if (r.postBody) {
    t.origin = &r.url;
    o.set(CURLOPT_PREREQFUNCTION, onPostRequest);
    o.set(CURLOPT_PREREQDATA, &t);
    o.set(CURLOPT_POST, 1L);
    o.set(CURLOPT_POSTFIELDS, r.postBody->data());
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.postBody->size()));
  }
  return o.err();
}

Expected<HttpResponse> HttpClient::Impl::perform(const Ctx& ctx, const Request& r) {
  const std::string quoted = Quote(r.url);
  if (broken) return std::unexpected(Wrapf(broken, "{} {}", r.method, quoted));
  if (Error err = ctx->Err()) return std::unexpected(Wrapf(err, "{} {}", r.method, quoted));
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, r.url.c_str(), 0);
      rc != CURLUE_OK) {
    return std::unexpected(Errorf("parse {}: {}", quoted, curl_url_strerror(rc)));
  }
  curl_slist* list = nullptr;
  for (const auto& [name, value] : r.headers)
    list = curl_slist_append(list, (name + ": " + value).c_str());
  // Without this, libcurl waits for a "100 Continue" before sending a large body.
  if (r.postBody) list = curl_slist_append(list, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(list);

  std::string origin = originOf(r.url);
  CURL* easy = take(origin);
  if (!easy) return std::unexpected(Errorf("{} {}: cannot start a transfer", r.method, quoted));
  const TimeLimit limit = timeLimit(*ctx, options.timeout);
  Transfer t{ctx.get(), easy, r.postBody == nullptr, r.bodyLimit, {}};
  t.cutAtLimit = r.cutAtLimit;
  t.watch = r.watch;
  if (Error refused = setOptions(easy, url.get(), r, limit, headers.get(), t)) {
    giveBack(easy, std::move(origin));
    return std::unexpected(Wrapf(refused, "{} {}", r.method, quoted));
  }
  const CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  giveBack(easy, std::move(origin));
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && (t.notOk || t.cut))) {
    return HttpResponse{static_cast<int>(status), t.body.take()};
  }
  return std::unexpected(failure(rc, t, limit, r.method, quoted));
}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(options)) {}
HttpClient::~HttpClient() = default;

Expected<HttpResponse> HttpClient::Get(const Ctx& ctx, const std::string& url,
                                       const HttpHeaders& headers, std::int64_t bodyLimit) {
  return impl_->perform(ctx, {"Get", url, headers, bodyLimit});
}

Expected<HttpResponse> HttpClient::Get(const Ctx& ctx, const std::string& url,
                                       const HttpHeaders& headers, std::int64_t bodyLimit,
                                       const TransferWatch& watch) {
  Request r{"Get", url, headers, bodyLimit};
  r.watch = &watch;
  return impl_->perform(ctx, r);
}

Expected<HttpResponse> HttpClient::GetTruncated(const Ctx& ctx, const std::string& url,
                                                const HttpHeaders& headers,
                                                std::int64_t bodyLimit) {
  Request r{"Get", url, headers, bodyLimit};
  r.cutAtLimit = true;
  return impl_->perform(ctx, r);
}

Expected<HttpResponse> HttpClient::Post(const Ctx& ctx, const std::string& url,
                                        const HttpHeaders& headers, std::string_view body) {
  return impl_->perform(ctx, {"Post", url, headers, 0, &body});
}

}  // namespace norva::net

/*
 * Serves the operator's pages, their JSON API and the crash dump downloads under one prefix, as
 * routes on the caller's server. API requests pass through one wrapper that sets the protective
 * headers and checks the token or the session cookie before the database is touched; page requests
 * make the same check themselves, so that they can answer with the sign-in form. Period figures
 * are computed one at a time under a mutex and kept briefly in a cache, while single rows, dumps
 * and the status are read anew for each request. The cache is the only state that changes after
 * construction.
 */
#include "service/admin.h"

#include <charconv>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "net/gzip.h"
#include "service/admin_auth.h"
#include "service/content.h"
#include "service/dashboard_data.h"
#include "service/dashboard_files.h"
#include "service/reports.h"

namespace norva::service {
namespace {

using nlohmann::json;
using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Applied to the received body before it is parsed; exactly 1 MiB (1048576 bytes) still passes.
constexpr std::size_t kMaxStatusBody = 1024 * 1024;
constexpr std::size_t kMaxNewsItems = 50;
// A dump is at most 16 MiB before compression on the launcher's side.
constexpr std::int64_t kMaxDump = 16 * 1024 * 1024;
// What the page needs, nothing from elsewhere: the launchers' texts cannot bring script in.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// The server reads route patterns as regular expressions, so a literal prefix has to be escaped:
// "/v2.1/admin" becomes "/v2\.1/admin", and its dot no longer matches any other character.
std::string regexEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The ending has to give the right type, since secure() sends nosniff: a browser then refuses a
// script or stylesheet that comes under another type instead of guessing. The comparison is
// case-sensitive, and an ending not listed here falls through to plain bytes.
std::string contentType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Call it once per answer, because set_header adds a header and does not replace one of the same
// name. guarded() has already called it for the handlers it wraps, and signIn() counts on its
// caller for it.
void secure(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy", kPolicy);
}

void replyJSON(httplib::Response& res, int status, const json& body) {
  res.status = status;
  // Replaced bytes rather than an exception for a text that is not UTF-8.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

void replyError(httplib::Response& res, int status, std::string_view message) {
  replyJSON(res, status, {{"error", message}});
}

// The whole text must be one decimal number: "", "12x", "+5" and a value past 64 bits give
// nothing. "-5" does parse, so a caller with a lower bound has to check it.
std::optional<std::int64_t> parseInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text of form field `name` in an application/x-www-form-urlencoded body.
std::string formField(const std::string& body, const std::string& name) {
  // The library's own query parser undoes "+" and percent escapes, so a token with such characters
  // arrives as it was typed. A missing field and an empty one both come back as empty text.
  httplib::Params params;
  httplib::detail::parse_query_text(body, params);
  const auto at = params.find(name);
  return at == params.end() ? std::string() : at->second;
}

// The body of PUT status: {"notice": text, "news": [{date, title, text}, ...]}.
struct StatusContent {
  std::string notice;
  std::vector<NewsItem> news;
};

// Checks the outer shape here and leaves the items to ParseNews. The caller gets either the
// complete content or an error, and nothing has been written yet at that point.
Expected<StatusContent> parseStatusContent(const std::string& body) {
  // With exceptions off, malformed text gives a discarded value. That is not an object, so the
  // next test refuses it together with arrays and the empty body.
  const json doc = json::parse(body, nullptr, false);
  // The order of the tests matters: looking up a missing key in a const JSON object is undefined,
  // so contains() has to come before each use of [].
  if (!doc.is_object() || !doc.contains("notice") || !doc["notice"].is_string() ||
      !doc.contains("news")) {
    return std::unexpected(Error::New("expected {\"notice\": text, \"news\": [...]}"));
  }
  // ParseNews takes JSON text, hence the news value is written out again before it is handed over.
  StatusContent content{doc["notice"].get<std::string>(), NORVA_TRY(ParseNews(doc["news"].dump()))};
  if (content.news.size() > kMaxNewsItems) {
    return std::unexpected(Errorf("at most {} news items", kMaxNewsItems));
  }
  return content;
}

// The dump's content; a damaged stream, or one longer than `limit`, is an error.
Expected<std::string> gunzipAll(std::string_view raw, std::int64_t limit) {
  // The reader gets one byte more than the limit so that a dump that just fits can be told from a
  // longer one: with kMaxDump, 16777216 bytes pass the size test below and 16777217 do not.
  net::GunzipReader reader(raw, limit + 1);
  NORVA_CHECK(reader.Open());
  std::string out;
  char buffer[64 * 1024];
  for (std::streamsize n; (n = reader.sgetn(buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // The loop stops on 0 bytes, which can mean the end of the data or a failure, so the error has
  // to be asked for before the output is taken as whole.
  if (reader.Err()) return std::unexpected(reader.Err());
  if (static_cast<std::int64_t>(out.size()) > limit) {
    return std::unexpected(Errorf("longer than {} bytes", limit));
  }
  return out;
}

// One object answers requests from several server threads at once. The handlers are const and the
// fields fixed, apart from cache_, which may be touched only under queryMu_.
class Admin {
 public:
  // Needs setup.token to hold a value; RegisterAdmin checks that before it makes the object.
  Admin(const AdminSetup& setup, DashboardOptions options)
      : prefix_(setup.base + "/admin"),
        db_(setup.db),
        token_(*setup.token),
        // No session can be made without the digest; the token alone still signs requests.
        session_(AdminSessionValue(*setup.token).value_or("")),
        files_(dashboardFS()),
        options_(options) {}

  // `self` is this object: the first route holds it for as long as the server's handlers live.
  void Register(httplib::Server& server, std::shared_ptr<const Admin> self) {
    // Route patterns take the escaped prefix; redirects and cookie paths take prefix_ as it is.
    const std::string at = regexEscape(prefix_);
    server.Get(at, [this, self](const auto&, auto& res) {
      res.set_redirect(prefix_ + "/", 301);
      secure(res);
    });
    // Not guarded, since this is where a browser first shows the token.
    server.Post(at + "/login", [this](const auto& req, auto& res) { login(req, res); });
    // Ending a session needs no proof: it only clears the cookie.
    server.Post(at + "/logout", [this](const auto&, auto& res) {
      secure(res);
      logout(res);
    });
    // The kind, here "summary", becomes part of the cache key. Two routes with the same kind would
    // be given each other's answers.
    server.Get(at + "/api/summary", guarded([this](const auto& req, auto& res) {
                 withPeriod(req, res, "summary",
                            [&](const Period& p) { return Summary(*db_, p, options_); });
               }));
    server.Get(at + "/api/problems", guarded([this](const auto& req, auto& res) {
                 withPeriod(req, res, "problems",
                            [&](const Period& p) { return Problems(*db_, p, options_); });
               }));
    // The pattern admits digits only, but any number of them, so detail() still has to refuse an
    // id that does not fit 64 bits.
    server.Get(at + R"(/api/report/(\d+))",
               guarded([this](const auto& req, auto& res) { detail(req, res, ReportDetail); }));
    server.Get(at + R"(/api/crash/(\d+))",
               guarded([this](const auto& req, auto& res) { detail(req, res, CrashDetail); }));
    // A pattern has to match the whole path, so the crash route above does not catch a path that
    // ends in /dump.
    server.Get(at + R"(/api/crash/(\d+)/dump)",
               guarded([this](const auto& req, auto& res) { dump(req, res); }));
    server.Get(at + "/api/status", guarded([this](const auto&, auto& res) { loadStatus(res); }));
    server.Put(at + "/api/status",
               guarded([this](const auto& req, auto& res) { saveStatus(req, res); }));
    // Has to stay the last GET route: the first matching pattern wins, and this one matches the
    // API's paths too. A path such as /api/report/abc, which the \d+ above refuses, ends here as
    // an unknown file.
    server.Get(at + "/(.*)", [this](const auto& req, auto& res) { file(req, res); });
    // Anything else under the prefix is the dashboard's too.
    const auto none = [](const auto&, auto& res) {
      secure(res);
      replyError(res, 404, "not found");
    };
    // Added after login and logout, which this pattern would otherwise answer with 404.
    server.Post(at + "/.*", none);
    server.Put(at + "/.*", none);
    server.Delete(at + "/.*", none);
  }

 private:
  // The admin token, or the session cookie together with the header that a page of another
  // site cannot send (the cookie is SameSite=Strict as well).
  bool authorised(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    // A Bearer header decides alone: if its token is wrong, a valid cookie in the same request
    // does not help. The 7 is the length of "Bearer ".
    if (auth.starts_with("Bearer ")) return SameSecret(token_, auth.substr(7));
    const std::string cookie = CookieValue(req.get_header_value("Cookie"), kAdminCookie);
    // Empty values are refused before the comparison, because SameSecret finds two empty texts
    // equal and session_ is empty when its digest could not be made.
    if (session_.empty() || cookie.empty() || !SameSecret(session_, cookie)) return false;
    // A GET passes on the cookie alone, so a guarded GET handler must not change data. Every other
    // method needs the header as well.
    return req.method == "GET" || req.get_header_value("X-Norva-Admin") == "1";
  }

  // The headers are set before the check, so that a 401 carries them too. The returned function
  // keeps a bare `this` and relies on the object outliving the route.
  Handler guarded(Handler handler) const {
    return [this, handler = std::move(handler)](const auto& req, auto& res) {
      secure(res);
      if (!authorised(req)) {
        res.set_header("WWW-Authenticate", "Bearer realm=\"norva-admin\"");
        return replyError(res, 401, "the admin token is required");
      }
      handler(req, res);
    };
  }

  void login(const httplib::Request& req, httplib::Response& res) const {
    secure(res);
    if (!SameSecret(token_, formField(req.body, "token"))) return signIn(res);
    // The server stores no sessions: each sign-in gets the same value until the token changes.
    // With base "/v2" the cookie's path is /v2/admin/, and without Max-Age the browser keeps it
    // for its own session only.
    std::string cookie =
        fmt::format("{}={}; Path={}/; HttpOnly; SameSite=Strict", kAdminCookie, session_, prefix_);
    // The scheme is known only from a proxy's header. On plain HTTP the attribute must be left
    // out, or the browser would not send the cookie back.
    if (req.get_header_value("X-Forwarded-Proto") == "https") cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
    // 303 makes the browser follow with a GET, so reloading the page does not post the token
    // again.
    res.set_redirect(prefix_ + "/", 303);
  }

  void logout(httplib::Response& res) const {
    // Name and path must equal those of login(), or the browser would keep the old cookie beside
    // this one.
    res.set_header("Set-Cookie", fmt::format("{}=; Path={}/; HttpOnly; SameSite=Strict; Max-Age=0",
                                             kAdminCookie, prefix_));
    res.set_redirect(prefix_ + "/", 303);
  }

  // The sign-in form, as the answer to a request without the token.
  void signIn(httplib::Response& res) const {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer realm=\"norva-admin\"");
    // Relies on login.html being among the embedded files; the lookup is used without a test.
    const auto page = files_.find("login.html");
    res.set_content(std::string(page->second), contentType("login.html"));
  }

  void file(const httplib::Request& req, httplib::Response& res) const {
    secure(res);
    // The part after the prefix is a key into files_, not a path on disk.
    std::string path = req.matches[1];
    if (path.empty()) path = "index.html";
    const auto at = files_.find(path);
    // The stylesheet is the sign-in form's too; it holds nothing of the service's.
    if (path != "dashboard.css" && !authorised(req)) return signIn(res);
    // Comes after the authorisation check, so that without the token a missing file and an
    // existing one both give the sign-in form.
    if (at == files_.end()) return replyError(res, 404, "not found");
    res.set_content(std::string(at->second), contentType(path));
  }

  // One period's figures at a time, so that the dashboard holds at most one of the
  // connections the intake commits through, however many operators look at once.
  void withPeriod(const httplib::Request& req, httplib::Response& res, std::string_view kind,
                  const std::function<Expected<json>(const Period&)>& query) const {
    const std::optional<std::int64_t> hours =
        req.has_param("hours") ? parseInt(req.get_param_value("hours")) : 48;
    // Catches text that is no number as well as one out of range, and bounds the value before it
    // is narrowed to int below. Without the parameter the period is 48 hours.
    if (!hours || *hours < 1 || *hours > options_.maxHours) {
      return replyError(res, 400, fmt::format("hours must be 1 to {}", options_.maxHours));
    }
    // Built from the parsed number, so "48", "048" and no parameter at all share the entry
    // "summary?48".
    const std::string key = fmt::format("{}?{}", kind, *hours);
    // Held across the query: a second request for the same period waits here and then finds the
    // first one's answer in the cache.
    std::lock_guard lock(queryMu_);
    // Read once the lock is held. A time taken before a long wait would make entries look younger
    // than they are.
    const auto now = std::chrono::steady_clock::now();
    // Sweeps expired entries of all keys, so that a period nobody asks for again does not stay in
    // memory.
    std::erase_if(cache_,
                  [&](const auto& entry) { return now - entry.second.at >= options_.cacheFor; });
    if (const auto at = cache_.find(key); at != cache_.end())
      return replyJSON(res, 200, at->second.value);
    auto result = query(PeriodEnding(NowMs(), static_cast<int>(*hours)));
    // Only a success is kept; after a failure the next request asks the database again. The age
    // counts from before the query, so a slow one uses up part of its own time in the cache.
    if (result) cache_[key] = {now, *result};
    answer(res, result);
  }

  // 503 tells the page that the database cannot be reached at present; any other failure is a 500.
  void answer(httplib::Response& res, const Expected<json>& result) const {
    if (!result)
      return replyError(res, unavailable(result.error()) ? 503 : 500, result.error().Message());
    replyJSON(res, 200, *result);
  }

  static bool unavailable(const Error& err) { return Is(err, ErrDatabaseUnavailable); }

  // `query` has three outcomes: an error goes to answer(), an empty optional means there is no
  // such row and gives 404, and a row is sent as it is.
  void detail(const httplib::Request& req, httplib::Response& res,
              Expected<std::optional<json>> (*query)(Database&, std::int64_t)) const {
    const std::optional<std::int64_t> id = parseInt(req.matches[1].str());
    // Reached by digits past 64 bits, such as 9223372036854775808. No row can have that id, hence
    // 404 and not 400.
    if (!id) return replyError(res, 404, "no such row");
    const auto row = query(*db_, *id);
    if (!row) return answer(res, std::unexpected(row.error()));
    if (!*row) return replyError(res, 404, "no such row");
    replyJSON(res, 200, **row);
  }

  void dump(const httplib::Request& req, httplib::Response& res) const {
    const std::optional<std::int64_t> id = parseInt(req.matches[1].str());
    if (!id) return replyError(res, 404, "no such dump");
    const auto found = CrashDump(*db_, *id);
    if (!found) return answer(res, std::unexpected(found.error()));
    if (!*found) return replyError(res, 404, "no such dump");
    // Unpacked completely before anything is sent, so that a damaged dump can still be answered
    // with 422.
    auto bytes = gunzipAll((*found)->gzip, kMaxDump);
    if (!bytes)
      return replyError(res, 422, "the dump does not decompress: " + bytes.error().Message());
    // The launcher's file name stays out of the header; the id names the download.
    res.set_header("Content-Disposition",
                   fmt::format("attachment; filename=\"crash-{}.dmp\"", *id));
    res.set_content(std::move(*bytes), "application/octet-stream");
  }

  void loadStatus(httplib::Response& res) const {
    const auto news = ReadNews(*db_);
    if (!news) return answer(res, std::unexpected(news.error()));
    const auto notice = ReadNotice(*db_);
    if (!notice) return answer(res, std::unexpected(notice.error()));
    // NewsJson gives text; parsing it puts the news into the answer as an array and not as one
    // quoted string.
    replyJSON(res, 200, {{"notice", *notice}, {"news", json::parse(NewsJson(*news))}});
  }

  void saveStatus(const httplib::Request& req, httplib::Response& res) const {
    if (req.body.size() > kMaxStatusBody) return replyError(res, 413, "the body is too large");
    // The whole edit is checked before the first write, so a refused one changes nothing.
    const auto content = parseStatusContent(req.body);
    if (!content) return replyError(res, 400, content.error().Message());
    Error err = WriteNews(*db_, content->news);
    // An Error is false when there is none: the notice is written only after the news went
    // through, and the first failure is the one reported.
    if (!err) err = WriteNotice(*db_, content->notice);
    if (err) {
      return replyError(res, unavailable(err) ? 503 : 500, err.Message());
    }
    replyJSON(res, 200, {{"saved", true}});
  }

  const std::string prefix_;
  const std::shared_ptr<Database> db_;
  const std::string token_;
  const std::string session_;
  // Names relative to the prefix, such as "vendor/uPlot.iife.min.js". The contents are views, so
  // what they point to must outlive this object.
  const std::map<std::string, std::string_view> files_;
  const DashboardOptions options_;
  struct Answered {
    std::chrono::steady_clock::time_point at;
    json value;
  };
  mutable std::mutex queryMu_;  // guards cache_, held while the database counts
  // Keyed by kind and hours, as in "problems?24".
  mutable std::map<std::string, Answered> cache_;
};

}  // namespace

void RegisterAdmin(httplib::Server& server, const AdminSetup& setup) {
  const std::string prefix = regexEscape(setup.base + "/admin");
  if (!setup.token || !setup.db) {
    const auto off = [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
    };
    // The group is optional, so the bare prefix is covered along with everything below it, while a
    // path such as /v2/administrator is not.
    server.Get(prefix + "(/.*)?", off);
    server.Post(prefix + "(/.*)?", off);
    server.Put(prefix + "(/.*)?", off);
    server.Delete(prefix + "(/.*)?", off);
    return;
  }
  auto admin = std::make_shared<Admin>(setup, DashboardOptions{});
  admin->Register(server, admin);
}

}  // namespace norva::service

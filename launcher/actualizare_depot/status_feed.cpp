#include "launcher/actualizare_depot/status_feed.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "depot/http.h"
#include "depot/json_reader.h"
#include "depot/patch_server.h"
#include "launcher/main/settings.h"
#include "launcher/ui_module/prezentare.h"
#include "net/url.h"

namespace norva::launcher {

namespace {

// More news than the window could ever show are checked but not kept, so a document's size
// costs no more than its body.
constexpr std::size_t kStiriPastrate = 64;

// Where the reader is inside the document.
enum class loc : std::uint8_t { kDoc, kGame, kNews, kItem };

// Fills a status document from the reader's events. A value of another type than its key
// takes makes the body undecodable; a null is the zero value; unknown keys are skipped.
class cititorStare : public depot::JSONHandler {
 public:
  starea s;

  bool Want() override {
    pending_ = slot();
    return pending_ != felValoare::kIgnored;
  }
  Error Begin(bool list) override {
    if (pending_ == felValoare::kDocument && !list) return enter(loc::kDoc);
    if (pending_ == felValoare::kGame && !list) return enter(loc::kGame);
    if (pending_ == felValoare::kNews && list) {
      s.news.clear();
      return enter(loc::kNews);
    }
    if (pending_ == felValoare::kItem && !list) {
      item_ = {};
      return enter(loc::kItem);
    }
    return gresit();
  }
  Error End() override {
    if (loc_.back() == loc::kItem && s.news.size() < kStiriPastrate) {
      s.news.push_back(std::move(item_));
    }
    loc_.pop_back();
    return {};
  }
  Error Key(std::string_view name) override {
    key_ = name;
    return {};
  }
  Expected<depot::JSONString> String() override {
    std::string* t = text();
    if (!t) return std::unexpected(gresit());
    t->clear();
    return depot::JSONString{t, std::numeric_limits<std::size_t>::max()};
  }
  Error Integer(std::int64_t v) override {
    if (pending_ != felValoare::kDownloading) return gresit();
    s.downloading = v;
    return {};
  }
  Error Other(std::string_view text) override {
    if (text == "null") return zero();
    if (pending_ == felValoare::kOnline && (text == "true" || text == "false")) {
      s.online = text == "true";
      return {};
    }
    return gresit();
  }

 private:
  enum class felValoare : std::uint8_t {
    kIgnored,
    kDocument,
    kVersion,
    kBuildID,
    kGame,
    kOnline,
    kNews,
    kItem,
    kDate,
    kTitle,
    kText,
    kNotice,
    kDownloading,
  };

  felValoare slot() const {
    if (loc_.empty()) return felValoare::kDocument;
    switch (loc_.back()) {
      case loc::kDoc:
        return key_ == "version"       ? felValoare::kVersion
               : key_ == "build_id"    ? felValoare::kBuildID
               : key_ == "game"        ? felValoare::kGame
               : key_ == "news"        ? felValoare::kNews
               : key_ == "notice"      ? felValoare::kNotice
               : key_ == "downloading" ? felValoare::kDownloading
                                       : felValoare::kIgnored;
      case loc::kGame:
        return key_ == "online" ? felValoare::kOnline : felValoare::kIgnored;
      case loc::kNews:
        return felValoare::kItem;
      case loc::kItem:
        return key_ == "date"    ? felValoare::kDate
               : key_ == "title" ? felValoare::kTitle
               : key_ == "text"  ? felValoare::kText
                                 : felValoare::kIgnored;
    }
    return felValoare::kIgnored;
  }

  std::string* text() {
    switch (pending_) {
      case felValoare::kVersion:
        return &s.version;
      case felValoare::kBuildID:
        return &s.buildId;
      case felValoare::kNotice:
        return &s.notice;
      case felValoare::kDate:
        return &item_.Date;
      case felValoare::kTitle:
        return &item_.Title;
      case felValoare::kText:
        return &item_.Text;
      default:
        return nullptr;
    }
  }

  Error zero() {
    if (pending_ == felValoare::kDocument || pending_ == felValoare::kItem) return gresit();
    if (pending_ == felValoare::kNews) s.news.clear();
    if (pending_ == felValoare::kOnline) s.online = false;
    if (pending_ == felValoare::kDownloading) s.downloading = 0;
    if (std::string* t = text()) t->clear();
    return {};
  }

  Error enter(loc l) {
    loc_.push_back(l);
    key_.clear();
    return {};
  }
  static Error gresit() { return Error::New("not a status document"); }

  std::vector<loc> loc_;
  std::string key_;
  felValoare pending_ = felValoare::kIgnored;
  stiri item_;
};

}  // namespace

std::optional<starea> decodeazaStarea(std::string_view body) {
  cititorStare cititor;
  if (depot::ReadJSON(body, cititor)) return std::nullopt;
  return std::move(cititor.s);
}

void citesteStarea(std::string baza, const optiuniStare& o) {
  citesteStarea(Background(), std::move(baza), uiStatusServer, o);
}

void citesteStarea(const Ctx& ctx, std::string baza,
                   const std::function<void(const starea*)>& arata, const optiuniStare& o) {
  net::HttpClient client({.timeout = o.timpRaspunsStare});
  const std::string url = net::JoinURL(baza, depot::kStatusPath);
  do {
    auto raspuns = client.Get(ctx, url, {{"User-Agent", agentul()}}, depot::kMaxBody);
    if (ctx->Done()) return;
    if (!raspuns) {
      arata(nullptr);
    } else if (raspuns->status == 200) {
      if (auto s = decodeazaStarea(raspuns->body)) arata(&*s);
    }
  } while (!ctx->Sleep(o.pauzaStare));
}

}  // namespace norva::launcher

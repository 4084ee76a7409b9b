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
enum class Loc : std::uint8_t { kDoc, kGame, kNews, kItem };

// Fills a status document from the reader's events. A value of another type than its key
// takes makes the body undecodable; a null is the zero value; unknown keys are skipped.
class cititorStare : public depot::JSONHandler {
 public:
  starea s;

  bool want() override {
    pending_ = slot();
    return pending_ != Slot::kIgnored;
  }
  Error begin(bool list) override {
    if (pending_ == Slot::kDocument && !list) return enter(Loc::kDoc);
    if (pending_ == Slot::kGame && !list) return enter(Loc::kGame);
    if (pending_ == Slot::kNews && list) {
      s.news.clear();
      return enter(Loc::kNews);
    }
    if (pending_ == Slot::kItem && !list) {
      item_ = {};
      return enter(Loc::kItem);
    }
    return gresit();
  }
  Error end() override {
    if (loc_.back() == Loc::kItem && s.news.size() < kStiriPastrate) {
      s.news.push_back(std::move(item_));
    }
    loc_.pop_back();
    return {};
  }
  Error key(std::string_view name) override {
    key_ = name;
    return {};
  }
  Expected<depot::JSONString> string() override {
    std::string* t = text();
    if (!t) return std::unexpected(gresit());
    t->clear();
    return depot::JSONString{t, std::numeric_limits<std::size_t>::max()};
  }
  Error integer(std::int64_t v) override {
    if (pending_ != Slot::kDownloading) return gresit();
    s.downloading = v;
    return {};
  }
  Error other(std::string_view text) override {
    if (text == "null") return zero();
    if (pending_ == Slot::kOnline && (text == "true" || text == "false")) {
      s.online = text == "true";
      return {};
    }
    return gresit();
  }

 private:
  enum class Slot : std::uint8_t {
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

  Slot slot() const {
    if (loc_.empty()) return Slot::kDocument;
    switch (loc_.back()) {
      case Loc::kDoc:
        return key_ == "version"       ? Slot::kVersion
               : key_ == "build_id"    ? Slot::kBuildID
               : key_ == "game"        ? Slot::kGame
               : key_ == "news"        ? Slot::kNews
               : key_ == "notice"      ? Slot::kNotice
               : key_ == "downloading" ? Slot::kDownloading
                                       : Slot::kIgnored;
      case Loc::kGame:
        return key_ == "online" ? Slot::kOnline : Slot::kIgnored;
      case Loc::kNews:
        return Slot::kItem;
      case Loc::kItem:
        return key_ == "date"    ? Slot::kDate
               : key_ == "title" ? Slot::kTitle
               : key_ == "text"  ? Slot::kText
                                 : Slot::kIgnored;
    }
    return Slot::kIgnored;
  }

  std::string* text() {
    switch (pending_) {
      case Slot::kVersion:
        return &s.version;
      case Slot::kBuildID:
        return &s.build_id;
      case Slot::kNotice:
        return &s.notice;
      case Slot::kDate:
        return &item_.Date;
      case Slot::kTitle:
        return &item_.Title;
      case Slot::kText:
        return &item_.Text;
      default:
        return nullptr;
    }
  }

  Error zero() {
    if (pending_ == Slot::kDocument || pending_ == Slot::kItem) return gresit();
    if (pending_ == Slot::kNews) s.news.clear();
    if (pending_ == Slot::kOnline) s.online = false;
    if (pending_ == Slot::kDownloading) s.downloading = 0;
    if (std::string* t = text()) t->clear();
    return {};
  }

  Error enter(Loc l) {
    loc_.push_back(l);
    key_.clear();
    return {};
  }
  static Error gresit() { return Error::New("not a status document"); }

  std::vector<Loc> loc_;
  std::string key_;
  Slot pending_ = Slot::kIgnored;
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
    if (ctx->done()) return;
    if (!raspuns) {
      arata(nullptr);
    } else if (raspuns->status == 200) {
      if (auto s = decodeazaStarea(raspuns->body)) arata(&*s);
    }
  } while (!ctx->sleep(o.pauzaStare));
}

}  // namespace norva::launcher

#include "launcher/actualizare_depot/status_feed.h"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "depot/http.h"
#include "depot/patch_server.h"
#include "launcher/main/settings.h"
#include "launcher/ui_module/prezentare.h"

namespace norva::launcher {

namespace {

using nlohmann::json;

// Throws unless `ok`: the body is JSON but not a status document.
void cere(bool ok, const json& v) {
  if (!ok) throw json::type_error::create(302, "not a status document", &v);
}

// The value under `key`; null when the key is missing or null, both meaning the zero value.
const json* camp(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// A value of another type throws.
template <typename T>
void citesteCamp(const json& obj, const char* key, T& out) {
  if (const json* v = camp(obj, key)) out = v->get<T>();
}

// A whole number that fits 64 signed bits; a fraction or a larger number throws.
std::int64_t numarIntreg(const json& v) {
  const bool preaMare =
      v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max();
  cere(v.is_number_integer() && !preaMare, v);
  return v.get<std::int64_t>();
}

stiri stireDinJSON(const json& item) {
  cere(item.is_object(), item);
  stiri st;
  citesteCamp(item, "date", st.Date);
  citesteCamp(item, "title", st.Title);
  citesteCamp(item, "text", st.Text);
  return st;
}

starea stareaDinJSON(const json& doc) {
  cere(doc.is_object(), doc);
  starea s;
  citesteCamp(doc, "version", s.version);
  citesteCamp(doc, "build_id", s.build_id);
  if (const json* game = camp(doc, "game")) {
    cere(game->is_object(), *game);
    citesteCamp(*game, "online", s.online);
  }
  if (const json* news = camp(doc, "news")) {
    for (const json& item : news->get_ref<const json::array_t&>()) {
      s.news.push_back(stireDinJSON(item));
    }
  }
  citesteCamp(doc, "notice", s.notice);
  if (const json* d = camp(doc, "downloading")) s.downloading = numarIntreg(*d);
  return s;
}

}  // namespace

std::optional<starea> decodeazaStarea(std::string_view body) {
  try {
    return stareaDinJSON(json::parse(body));
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

void citesteStarea(std::string baza) {
  citesteStarea(Background(), std::move(baza), uiStatusServer);
}

void citesteStarea(const Ctx& ctx, std::string baza,
                   const std::function<void(const starea*)>& arata) {
  depot::HttpClient client({.timeout = timpRaspunsStare.load()});
  const std::string url = depot::JoinURL(baza, depot::kStatusPath);
  do {
    auto raspuns = client.get(ctx, url, {{"User-Agent", agentul()}}, depot::kMaxBody);
    if (ctx->done()) return;
    if (!raspuns) {
      arata(nullptr);
    } else if (raspuns->status == 200) {
      if (auto s = decodeazaStarea(raspuns->body)) arata(&*s);
    }
  } while (!ctx->sleep(pauzaStare.load()));
}

}  // namespace norva::launcher

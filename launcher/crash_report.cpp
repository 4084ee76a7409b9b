#include "launcher/crash_report.h"

#include <zlib.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "depot/update.h"
#include "launcher/actualizare_depot/client_http.h"
#include "launcher/main/settings.h"
#include "net/gzip.h"
#include "net/http_client.h"
#include "net/url.h"
#include "platform/system.h"

namespace norva::launcher {

namespace {

// Regular files only: a folder, link or device never counts, whatever its time.
bool recent(const FileInfo& info, WallClock::time_point now, std::chrono::seconds maxAge) {
  const std::int64_t varsta = UnixNanos(now) - info.mtimeNs;  // negative: modified later
  return info.kind == FileKind::kRegular &&
         varsta <= std::chrono::duration_cast<std::chrono::nanoseconds>(maxAge).count();
}

bool areExtensia(std::string_view nume, std::string_view ext) {
  const auto punct = nume.rfind('.');
  return EqualFold(punct == std::string_view::npos ? "" : nume.substr(punct), ext);
}

std::string codifica(const crashUploadPayload& p) {
  nlohmann::ordered_json j;
  j["host"] = ToValidUTF8(p.host);
  j["launcher"] = ToValidUTF8(p.launcher);
  j["version"] = ToValidUTF8(p.version);
  j["error"] = ToValidUTF8(p.error);
  const std::pair<const char*, const std::string*> optionale[] = {
      {"syserr", &p.syserr},     {"crash_txt_name", &p.crash_txt_name}, {"crash_txt", &p.crash_txt},
      {"dmp_name", &p.dmp_name}, {"dmp_gz_b64", &p.dmp_gz_b64},
  };
  for (const auto& [cheie, valoare] : optionale) {
    if (!valoare->empty()) j[cheie] = ToValidUTF8(*valoare);
  }
  return j.dump();
}

}  // namespace

std::optional<std::string> readTailRecent(const Path& path, std::size_t maxBytes,
                                          WallClock::time_point now, std::chrono::seconds maxAge) {
  auto info = Lstat(path);
  if (!info || !recent(*info, now, maxAge)) return std::nullopt;
  auto bytes = ReadFileTail(path, maxBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

std::optional<fisierRecent> newestRecentFile(const Path& dir, std::string_view ext,
                                             std::size_t maxBytes, WallClock::time_point now,
                                             std::chrono::seconds maxAge) {
  auto nume = ListDir(dir);
  if (!nume) return std::nullopt;
  const std::string* ales = nullptr;
  std::int64_t timpAles = 0;
  for (const std::string& n : *nume) {
    if (!areExtensia(n, ext)) continue;
    auto info = Lstat(dir / PathFromUtf8(n));
    if (!info || !recent(*info, now, maxAge)) continue;
    // Strictly later only: among equal times the first in name order stays.
    if (!ales || info->mtimeNs > timpAles) {
      ales = &n;
      timpAles = info->mtimeNs;
    }
  }
  if (!ales) return std::nullopt;
  auto bytes = ReadFileHead(dir / PathFromUtf8(*ales), maxBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  return fisierRecent{*ales, std::move(*bytes)};
}

crashUploadPayload construiesteRaportCadere(const Path& folder, const Error& err,
                                            WallClock::time_point now,
                                            const optiuniRaportCadere& o) {
  crashUploadPayload p;
  p.host = platform::HostName().value_or("");
  p.launcher = kNumeRaport;
  p.version = depot::LocalVersion(PathToUtf8(folder));
  if (err) p.error = err.Message();
  if (auto s = readTailRecent(folder / "syserr.txt", kMaxSyserr, now, o.vechimeSyserr)) {
    p.syserr = std::move(*s);
  }
  const Path jurnale = folder / "data" / "logs";
  if (auto t = newestRecentFile(jurnale, ".txt", kMaxJurnal, now, o.vechimeJurnale)) {
    p.crash_txt_name = std::move(t->name);
    p.crash_txt = std::move(t->bytes);
  }
  if (auto d = newestRecentFile(jurnale, ".dmp", kMaxDump, now, o.vechimeJurnale)) {
    auto gz = net::Gzip(d->bytes, Z_DEFAULT_COMPRESSION);
    if (gz && gz->size() <= kMaxDumpComprimat) {
      p.dmp_name = std::move(d->name);
      p.dmp_gz_b64 = Base64Encode(*gz);
    }
  }
  return p;
}

void trimiteRaportCadereURL(std::string_view baza, const Path& folder, const Error& err,
                            const optiuniRaportCadere& o) {
  if (baza.empty() || !err) return;
  const std::string body = codifica(construiesteRaportCadere(folder, err, WallClock::now(), o));
  const Ctx ctx = WithTimeout(Background(), o.termenRaportCadere);
  const net::HttpHeaders headers = {{"User-Agent", agentul()},
                                    {"Content-Type", "application/json"}};
  // Fire and forget: the answer, its status and any error are of no use here.
  (void)clientHTTP()->Post(ctx, net::JoinURL(baza, depot::kCrashPath), headers, body);
}

void trimiteRaportCadere(const Path& folder, const Error& err, const optiuniRaportCadere& o) {
  std::string gazda = citesteServerPublic(folder);
  if (gazda.empty()) gazda = o.serverPublicImplicit;
  trimiteRaportCadereURL(adresaPatch(folder, gazda), folder, err, o);
}

}  // namespace norva::launcher

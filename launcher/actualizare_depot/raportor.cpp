/*
 * Turns update events into JSON bodies and posts them from a background task. The public methods
 * each fill a report and pass it to post(), which stamps the versions, encodes it on the caller's
 * task and queues the text. The first post() creates the queue and the sender; the destructor
 * closes the queue, which ends the sender's loop.
 */
#include "launcher/actualizare_depot/raportor.h"

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "launcher/main/settings.h"
#include "net/url.h"

namespace norva::launcher {

namespace {

constexpr std::size_t kCapacitateCoada = 32;

// Every byte that is not UTF-8 (an error text may carry a file name) becomes U+FFFD, so
// the encoding cannot fail.
std::string codifica(const raport& rp) {
  nlohmann::ordered_json j;
  j["launcher"] = ToValidUTF8(rp.launcher);
  j["local_version"] = ToValidUTF8(rp.local_version);
  j["target_version"] = ToValidUTF8(rp.target_version);
  j["phase"] = ToValidUTF8(rp.phase);
  j["files_to_patch"] = rp.files_to_patch;
  j["bytes_total"] = rp.bytes_total;
  j["bytes_got"] = rp.bytes_got;
  j["bytes_reused"] = rp.bytes_reused;
  j["speed"] = rp.speed;
  if (!rp.error.empty()) j["error"] = ToValidUTF8(rp.error);
  if (!rp.verify_failed.empty()) {
    auto& lista = j["verify_failed"] = nlohmann::ordered_json::array();
    for (const std::string& rel : rp.verify_failed) lista.push_back(ToValidUTF8(rel));
  }
  return j.dump();
}

void trimiteRapoarte(const std::string& url, const std::shared_ptr<net::HttpClient>& client,
                     const std::shared_ptr<Channel<std::string>>& coada,
                     std::chrono::milliseconds termenRaport) {
  // Receive() yields nothing only once the queue is closed and drained, so bodies still waiting at
  // the close are sent first.
  while (auto body = coada->Receive()) {
    const Ctx ctx = WithTimeout(Background(), termenRaport);
    const net::HttpHeaders headers = {{"User-Agent", agentul()},
                                      {"Content-Type", "application/json"}};
    // Fire and forget: the answer, its status and any error are of no use here.
    (void)client->Post(ctx, url, headers, *body);
    ctx->Cancel();
  }
}

}  // namespace

raportor::raportor(std::string baza, std::shared_ptr<net::HttpClient> client, std::string local,
                   const optiuniRaportor& o)
    : local(std::move(local)), baza_(std::move(baza)), client_(std::move(client)), o_(o) {}

raportor::~raportor() {
  // The queue is null when nothing was ever posted. The sender holds its own references to queue
  // and client and never touches this object, so it may outlive it.
  if (coada_) coada_->Close();
}

void raportor::post(raport rp) {
  rp.launcher = kNumeRaport;
  rp.local_version = local;
  rp.target_version = tinta;
  std::string body = codifica(rp);
  // Concurrent first callers wait here until the queue exists, so coada_ is never null at the
  // TrySend below.
  std::call_once(once_, [this] {
    coada_ = std::make_shared<Channel<std::string>>(kCapacitateCoada);
    // Not joined: it ends once the queue closes, and what waits is for the reports.
    Spawn([url = net::JoinURL(baza_, depot::kReportPath), client = client_, coada = coada_,
           termen = o_.termenRaport] { trimiteRapoarte(url, client, coada, termen); });
  });
  (void)coada_->TrySend(std::move(body));  // a full queue drops the report
}

void raportor::trimite(std::string_view faza, const Error& err) {
  raport rp;
  rp.phase = faza;
  if (err) rp.error = err.Message();
  post(std::move(rp));
}

void raportor::progres(const depot::Progress& p) {
  {
    std::lock_guard lock(mu_);
    const auto acum = Clock::now();
    // A skipped report leaves ultimul_ alone, so steady calls cannot postpone the next one: with 3
    // s, calls of one phase at 0, 2 and 3 s send the first and third.
    if (p.Phase == ultimaFz_ && acum - ultimul_ < o_.intervalProgres) return;
    ultimaFz_ = p.Phase;
    ultimul_ = acum;
  }
  raport rp;
  rp.phase = p.Phase;
  rp.files_to_patch = p.FilesToPatch;
  rp.bytes_total = p.BytesToDownload;
  rp.bytes_got = p.BytesGot;
  rp.bytes_reused = p.BytesReused;
  // Bytes per second to MiB per second: 3145728 becomes 3.
  rp.speed = p.Speed / 1048576;
  post(std::move(rp));
}

void raportor::gata(const depot::Result& res) {
  raport rp;
  rp.phase = depot::kDone;
  rp.files_to_patch = res.FilesPatched;
  // Total and got take the same figure, so the final report reads as complete; speed stays 0.
  rp.bytes_total = res.Downloaded;
  rp.bytes_got = res.Downloaded;
  rp.bytes_reused = res.Reused;
  rp.verify_failed = res.VerifyFailed;
  post(std::move(rp));
}

}  // namespace norva::launcher

// The pre-load of an announced release: after an update run that left the game folder
// current, a side task fetches the chunks of the release the signed pointer announces, so
// that the update at go-live copies local bytes only. It shows in the web model only and
// tells the patch server with "preload" reports.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/files.h"
#include "base/sync.h"
#include "depot/manifest.h"
#include "depot/preload.h"
#include "net/http_client.h"

namespace norva::launcher {

struct optiuniPreincarcare {
  int descarcariSimultane = 2;  // chunk downloads at once
  // At most one "preload" report to the patch server per interval.
  std::chrono::milliseconds intervalRaport{std::chrono::minutes(1)};
  // How often held downloads look whether the update run that holds them has ended.
  std::chrono::milliseconds verificarePauza{std::chrono::milliseconds(250)};
  // The deadline of the announced manifest's download.
  std::chrono::milliseconds termenManifest{std::chrono::seconds(120)};
  // The unit of the pause between attempts of a chunk download.
  std::chrono::milliseconds pauzaReincercare{std::chrono::seconds(2)};
};

// What an update run that left the folder current hands over.
struct dupaActualizare {
  Path langa;               // the game folder
  std::string baza;         // the patch base address
  std::string instalata;    // the version now installed
  depot::Latest indicator;  // the verified pointer of that run
  std::shared_ptr<net::HttpClient> client;
  std::function<std::string(std::string_view)> tinta;  // where a manifest file lives locally
};

// One per process; shared by the update flow's runs, each call from any task. At most one
// pre-load runs at a time; it ends with the process (what it stored stays for the next start).
class preincarcare {
 public:
  explicit preincarcare(const optiuniPreincarcare& o = {});
  // Stops the pre-load and waits for it to end.
  ~preincarcare();
  preincarcare(const preincarcare&) = delete;
  preincarcare& operator=(const preincarcare&) = delete;

  // Starts the pre-load of the pointer's announced release when it is newer than the
  // installed one (a pre-load of it already running goes on); otherwise stops any pre-load
  // and removes the pre-load folder, which no verified pointer announces any more.
  void dupa(const dupaActualizare& d);

  // While one is held (an update run), the pre-load's downloads wait.
  class pauza {
   public:
    explicit pauza(preincarcare* p) : p_(p) {
      if (p_) ++p_->pauze_;
    }
    ~pauza() {
      if (p_) --p_->pauze_;
    }
    pauza(const pauza&) = delete;
    pauza& operator=(const pauza&) = delete;

   private:
    preincarcare* p_;
  };

  // Waits until the running pre-load, if any, has ended (finished, failed or stopped).
  void asteapta();

 private:
  void opreste();  // the caller holds mu_
  void ruleaza(const Ctx& ctx, const dupaActualizare& d);

  const optiuniPreincarcare o_;
  std::atomic<int> pauze_{0};
  std::mutex mu_;         // guards versiune_ and ctx_
  std::string versiune_;  // the release being pre-loaded; empty when none runs
  Ctx ctx_;
  TaskGroup sarcina_;  // the running pre-load
};

}  // namespace norva::launcher

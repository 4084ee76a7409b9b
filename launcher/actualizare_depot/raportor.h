// Progress reports to the patch server: how far an update has come, how it failed and how
// it ended, posted fire-and-forget from one sender task per reporter. Reporting never
// slows or fails the update: reports are throttled, queued without waiting, dropped when
// the queue is full and lost when the process ends before they went out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/sync.h"
#include "depot/update.h"
#include "net/http_client.h"

namespace norva::launcher {

struct optiuniRaportor {
  // Within one phase, at most one progress report per interval.
  std::chrono::milliseconds intervalProgres{std::chrono::seconds(3)};
  // Deadline of one report's exchange with the server.
  std::chrono::milliseconds termenRaport{std::chrono::seconds(5)};
};

// The body of POST report, encoded with its keys in this order.
struct raport {
  std::string launcher;
  std::string local_version;
  std::string target_version;
  std::string phase;
  std::int64_t files_to_patch = 0;
  std::int64_t bytes_total = 0;
  std::int64_t bytes_got = 0;
  std::int64_t bytes_reused = 0;
  double speed = 0;                        // MiB per second
  std::string error;                       // left out when empty
  std::vector<std::string> verify_failed;  // left out when empty
};

// The reporter of one run of the update flow. Every operation may be called from any task
// and returns without waiting for the network. Reports are sent in the order they were
// queued, one at a time, each with the o.termenRaport deadline; errors and statuses are
// ignored and nothing is retried.
class raportor {
 public:
  // `client` is shared with the update engine.
  raportor(std::string baza, std::shared_ptr<net::HttpClient> client, std::string local,
           const optiuniRaportor& o = {});
  // Reports already queued still go out; the sender task ends after the last one.
  ~raportor();
  raportor(const raportor&) = delete;
  raportor& operator=(const raportor&) = delete;

  // Written only by the update flow's task, never while the engine runs:
  // the installed version, empty when none, and the new one after a successful update;
  std::string local;
  // the published version, once the release pointer is read.
  std::string tinta;

  // Queues one report with `launcher`, `local_version` and `target_version` filled in
  // here; dropped when 32 reports already wait.
  void post(raport rp);
  // A phase with the error's text ("offline", "error"); every count zero.
  void trimite(std::string_view faza, const Error& err);
  // The engine's progress callback: a new phase is reported at once, the same phase at
  // most once per o.intervalProgres.
  void progres(const depot::Progress& p);
  // The final report of a successful update, phase "done".
  void gata(const depot::Result& res);

 private:
  const std::string baza_;
  const std::shared_ptr<net::HttpClient> client_;
  const optiuniRaportor o_;
  std::mutex mu_;  // guards ultimul_ and ultimaFz_
  Clock::time_point ultimul_{};
  std::string ultimaFz_;
  std::once_flag once_;
  std::shared_ptr<Channel<std::string>> coada_;  // encoded bodies, capacity 32
};

}  // namespace norva::launcher

// The development patch server: a store folder (as Publish lays it out) and the status,
// report and crash endpoints under /v2, on a loopback address only. Usable in-process by
// tests and as the norva-patch-server program.
//   GET  /v2/status        the status file, re-read at every request, or a default document
//   GET  /v2/<path>        the store's file at <path>; 404 for anything else
//   POST /v2/report, /v2/crash
//                          a JSON body (at most 32 MiB) appended as one line to report.jsonl
//                          or crash.jsonl in the reports folder
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/files.h"

namespace norva::tools {

struct PatchServerOptions {
  Path store;
  // HOST:PORT with HOST a loopback address (127.x.x.x, or [::1]); port 0 picks a free one.
  std::string listen = "127.0.0.1:0";
  std::optional<Path> status;   // none: online, no news, the published version
  std::optional<Path> reports;  // none: reports are checked and answered, not kept
  // Sees the path of every store request, before it is answered, on the serving tasks.
  std::function<void(const std::string& rel)> onFile;
};

inline constexpr std::size_t kMaxReportBody = 32 * 1024 * 1024;

class PatchServer {
 public:
  // Listening when it returns; serving on a task of its own until Stop.
  static Expected<std::unique_ptr<PatchServer>> Start(PatchServerOptions options);
  ~PatchServer();  // stops
  PatchServer(const PatchServer&) = delete;
  PatchServer& operator=(const PatchServer&) = delete;

  int Port() const;
  // The patch base address, "http://127.0.0.1:PORT/v2".
  std::string BaseURL() const;
  // Stops accepting, ends the requests in progress and waits for the serving task.
  void Stop();

 private:
  struct Impl;
  explicit PatchServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norva::tools

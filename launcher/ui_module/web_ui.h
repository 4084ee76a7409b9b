// The web UI host: the model the page draws, pushed to the page in coalesced updates, the
// question dialog, and the player's intents coming back from the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sync.h"
#include "launcher/actualizare_depot/starea.h"
#include "launcher/fereastra/fereastra.h"
#include "launcher/ui_module/stari.h"
#include "platform/web_shell.h"

namespace norva::launcher {

// A pre-load of an announced release: how much of it the folder holds.
struct preincarcareUI {
  std::string version;
  std::int64_t got = 0, total = 0;  // stored bytes
  bool operator==(const preincarcareUI&) const = default;
};

struct dialogUI {
  int id = 0;
  std::string msg, sub, yes, no;  // an empty `no` means no second button
};

// Every member is always serialised, the nullable ones as null, but for `preload`.
struct modelUI {
  std::string st{kStareChecking};
  std::string msg, detail;
  std::int64_t verifyDone = 0, verifyTotal = 0, verifyBytes = 0;
  std::string file;
  std::int64_t got = 0, total = 0, reused = 0;
  double speed = 0;
  std::int64_t filesDone = 0, filesTotal = 0;
  std::int64_t files = 0, bytes = 0;
  std::string build, version;
  std::int64_t patched = 0, downloaded = 0;
  std::string server;
  std::string mode = "LIVE";
  std::optional<bool> online;
  std::optional<std::vector<stiri>> news;
  std::string notice;
  std::int64_t downloading = 0;
  std::optional<dialogUI> dlg;
  bool another = false;
  // The files were not brought up to date in this run (played without an update, or
  // another launcher updates them).
  bool unchecked = false;
  // Only while the folder holds a pre-load: left out of the JSON otherwise.
  std::optional<preincarcareUI> preload;
};

// The model as the page reads it: one JSON object, keys in member order.
std::string modelJSON(const modelUI& m);

struct optiuniWebUI {
  // How long changes are gathered before one push carries them all.
  std::chrono::milliseconds intarzierePush{std::chrono::milliseconds(80)};
  // Presses for one more client closer than this to the last accepted one are dropped, as on
  // the native window's button.
  std::chrono::milliseconds pauzaApasare = optiuniFereastraNativa{}.pauzaApasare;
};

// The web window's model and its pushes. Every operation may be called from any task but
// the blocking ones (`dialog`, `asteaptaActiune`), which never run on the UI thread.
class webUI {
 public:
  // `w` must outlive the host (it lives for the whole process).
  explicit webUI(platform::WebShell* w, const optiuniWebUI& o = {});
  // Waits for a push that is still pending.
  ~webUI();

  // Applies `f` to the model under the lock, then schedules a push.
  void schimba(const std::function<void(modelUI&)>& f);
  // Schedules a push unless one is already pending.
  void trimite();
  void mesaj(std::string_view titlu, std::string_view detaliu);
  void titlu(std::string_view text);
  void minimizeaza();
  void inchide();
  void laClientNou(std::function<void()> f);
  // Routes an intent from the page; a press for one more client within pauzaApasare of the
  // last accepted one is dropped.
  void actiune(int a);
  // Shows a question and blocks until the page answers it. Never on the UI thread.
  bool dialog(std::string_view msg, std::string_view sub, std::string_view da, std::string_view nu);
  void raspunde(int id, bool da);
  // Blocks until an intent arrives.
  int asteaptaActiune();
  // A copy of the model, taken under the lock.
  modelUI copie();

 private:
  void impinge();

  platform::WebShell* w_;
  const optiuniWebUI o_;
  std::mutex mu_;
  modelUI m_;
  bool programat_ = false;
  std::map<int, std::shared_ptr<Channel<bool>>> raspuns_;
  int urmator_ = 0;
  Channel<int> actiuni_{4};
  std::function<void()> another_;
  // The last accepted press for one more client; none yet, whatever the clock's epoch.
  std::optional<Clock::time_point> ultimaApasare_;
  TaskGroup pending_;  // the scheduled push
};

}  // namespace norva::launcher

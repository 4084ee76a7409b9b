/*
 * Keeps one model behind a mutex and passes it to the page as a script, while the page's presses
 * and answers travel back to waiting tasks. A change edits the model, schedules a delayed push if
 * none is waiting, and the push takes a snapshot and hands it to the window's thread. Intents go
 * into a small queue or start another client; answers find their blocked dialog by id. Work on the
 * window, the queue and the channels is done after the mutex is released.
 */
#include "launcher/ui_module/web_ui.h"

#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/fereastra/fereastra.h"

namespace norva::launcher {

namespace {
using nlohmann::ordered_json;

ordered_json stiriJSON(const std::vector<stiri>& news) {
  // Starting from an array makes an empty list come out as [], distinct from the null that stands
  // for no news at all.
  ordered_json list = ordered_json::array();
  for (const auto& n : news)
    list.push_back({{"date", n.Date}, {"title", n.Title}, {"text", n.Text}});
  return list;
}
}  // namespace

std::string modelJSON(const modelUI& m) {
  // ordered_json keeps the keys in the order they are assigned; the plain json type would sort
  // them.
  ordered_json j;
  j["st"] = m.st;
  j["msg"] = m.msg;
  j["detail"] = m.detail;
  j["verifyDone"] = m.verifyDone;
  j["verifyTotal"] = m.verifyTotal;
  j["verifyBytes"] = m.verifyBytes;
  j["file"] = m.file;
  j["got"] = m.got;
  j["total"] = m.total;
  j["reused"] = m.reused;
  j["speed"] = m.speed;
  j["filesDone"] = m.filesDone;
  j["filesTotal"] = m.filesTotal;
  j["files"] = m.files;
  j["bytes"] = m.bytes;
  j["build"] = m.build;
  j["version"] = m.version;
  j["patched"] = m.patched;
  j["downloaded"] = m.downloaded;
  j["server"] = m.server;
  j["mode"] = m.mode;
  j["online"] = m.online ? ordered_json(*m.online) : ordered_json(nullptr);
  j["news"] = m.news ? stiriJSON(*m.news) : ordered_json(nullptr);
  j["notice"] = m.notice;
  j["downloading"] = m.downloading;
  j["dlg"] = m.dlg ? ordered_json{{"id", m.dlg->id},
                                  {"msg", m.dlg->msg},
                                  {"sub", m.dlg->sub},
                                  {"yes", m.dlg->yes},
                                  {"no", m.dlg->no}}
                   : ordered_json(nullptr);
  j["another"] = m.another;
  j["unchecked"] = m.unchecked;
  if (m.preload) {
    j["preload"] = {
        {"version", m.preload->version}, {"got", m.preload->got}, {"total", m.preload->total}};
  }
  // Texts from files and the server may hold invalid UTF-8: replace, never fail.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

webUI::webUI(platform::WebShell* w, const optiuniWebUI& o) : w_(w), o_(o) {}

webUI::~webUI() {
  // The scheduled task uses this object's mutex and model, so destruction may take up to the push
  // delay.
  pending_.Wait();
}

void webUI::schimba(const std::function<void(modelUI&)>& f) {
  {
    std::lock_guard lock(mu_);
    // `f` runs with the mutex held and must not call back into a method that locks it, such as
    // copie: the mutex is not recursive.
    f(m_);
  }
  trimite();
}

void webUI::trimite() {
  {
    std::lock_guard lock(mu_);
    // The delay counts from the first change, so a steady stream cannot put the push off. With 80
    // ms, changes at 0, 30 and 70 ms leave in one push at about 80 ms.
    if (programat_) return;
    programat_ = true;
  }
  pending_.Spawn([this, intarziere = o_.intarzierePush] {
    std::this_thread::sleep_for(intarziere);
    impinge();
  });
}

void webUI::impinge() {
  std::string json;
  {
    std::lock_guard lock(mu_);
    // Cleared under the same lock as the snapshot: a later change finds the flag down and
    // schedules its own push, so none is left unsent.
    programat_ = false;
    json = modelJSON(m_);
  }
  // Until the page has defined norva, the script does nothing.
  std::string script = "window.norva && norva.set(" + json + ")";
  w_->Dispatch([this, script = std::move(script)] { w_->Eval(script); });
}

void webUI::mesaj(std::string_view titlu, std::string_view detaliu) {
  schimba([&](modelUI& m) {
    m.msg = titlu;
    m.detail = detaliu;
  });
}

void webUI::titlu(std::string_view text) {
  // The text is copied because the caller's view may be gone by the time the window's thread runs
  // this.
  w_->Dispatch([this, text = std::string(text)] { w_->SetTitle(text); });
}

void webUI::minimizeaza() {
  w_->Dispatch([this] { w_->Minimize(); });
}

void webUI::inchide() {
  w_->Dispatch([this] { w_->Destroy(); });
}

void webUI::laClientNou(std::function<void()> f) {
  {
    std::lock_guard lock(mu_);
    // Read before the move below, which leaves `f` unspecified. An empty `f` disarms the action.
    m_.another = static_cast<bool>(f);
    another_ = std::move(f);
  }
  trimite();
}

void webUI::actiune(int a) {
  std::function<void()> another;
  {
    std::lock_guard lock(mu_);
    if (a == 0 && m_.st == kStareRunning && another_) {
      // As on the native window's button: a double click opens one client, not two.
      const Clock::time_point acum = Clock::now();
      if (ultimaApasare_ && !apasareNoua(acum, *ultimaApasare_, {.pauzaApasare = o_.pauzaApasare}))
        return;
      // Only accepted presses move the mark. With a pause of 500 ms and presses at 0, 400 and 600
      // ms, the second is dropped and the third counts, being 600 ms after the first.
      ultimaApasare_ = acum;
      another = another_;
    }
  }
  if (another) {
    Spawn(std::move(another));  // not joined, as on the native window
    return;
  }
  // Never blocks the page's call: when four intents are waiting, a further one is dropped.
  actiuni_.TrySend(a);
}

bool webUI::dialog(std::string_view msg, std::string_view sub, std::string_view da,
                   std::string_view nu) {
  // Room for one value lets the answer be sent even before the asker starts to receive.
  auto answer = std::make_shared<Channel<bool>>(1);
  int id;
  {
    std::lock_guard lock(mu_);
    id = ++urmator_;
    raspuns_[id] = answer;
    m_.dlg = dialogUI{id, std::string(msg), std::string(sub), std::string(da), std::string(nu)};
  }
  trimite();
  // Waits without the mutex, which raspunde needs to deliver the answer. A channel that ends
  // without a value counts as no.
  const bool da_ = answer->Receive().value_or(false);
  {
    std::lock_guard lock(mu_);
    // A newer question may have replaced this one on the page; if dialog 1 is answered while 2 is
    // shown, 2 must stay.
    if (m_.dlg && m_.dlg->id == id) m_.dlg.reset();
  }
  trimite();
  return da_;
}

void webUI::raspunde(int id, bool da) {
  std::shared_ptr<Channel<bool>> answer;
  {
    std::lock_guard lock(mu_);
    auto it = raspuns_.find(id);
    if (it == raspuns_.end()) return;
    answer = std::move(it->second);
    // Removing the entry makes the first answer final: a repeated or unknown id returns above.
    raspuns_.erase(it);
  }
  answer->TrySend(da);
}

// The intent queue is never closed, so a value always comes.
int webUI::asteaptaActiune() {
  return actiuni_.Receive().value_or(2);
}

modelUI webUI::copie() {
  std::lock_guard lock(mu_);
  return m_;
}

}  // namespace norva::launcher

#include "launcher/ui_module/web_host.h"

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "base/files.h"
#include "base/sync.h"
#include "launcher/main/terminare.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/ui_files.h"
#include "launcher/ui_module/ui_server.h"
#include "launcher/ui_module/web_ui.h"
#include "platform/system.h"
#include "platform/webview_runtime.h"

namespace norva::launcher {

namespace {

// The page is drawn for this size at 96 DPI and scales itself to the window.
constexpr double kLatimeDesign = 1280, kInaltimeDesign = 760;
constexpr double kPotrivire = 0.94;

bool variabilaEste(const char* nume, std::string_view valoare) {
  const char* v = std::getenv(nume);
  return v && v == valoare;
}

Path dosarulProfilului() {
  const char* local = std::getenv("LOCALAPPDATA");
  const Path baza = local ? PathFromUtf8(local) : platform::UserCacheFolder();
  return baza / "Norva" / "WebView2";
}

using json = nlohmann::json;

// A page function without arguments: whatever the page passes is ignored.
platform::WebShell::Binding faraArgumente(std::function<void()> efect) {
  return [efect = std::move(efect)](std::string_view) -> Expected<std::string> {
    efect();
    return "null";
  };
}

Expected<std::string> raspundeDialogului(webUI& host, std::string_view args) {
  const json a = json::parse(args, nullptr, false);
  if (!a.is_array() || a.size() < 2 || !a[0].is_number_integer() || !a[1].is_boolean()) {
    return std::unexpected(
        Errorf("norvaAnswer wants a dialog id and a yes/no answer, not {}", args));
  }
  host.raspunde(a[0].get<int>(), a[1].get<bool>());
  return "null";
}

// The window closes on the UI thread, which returns at once; the process ends from here.
void inchideSiIesi(platform::WebShell& w, std::chrono::milliseconds pauza) {
  // Not joined: this task ends the process.
  Spawn([&w, pauza] {
    w.Dispatch([&w] { w.Close(); });
    std::this_thread::sleep_for(pauza);
    terminaProcesul();
  });
}

}  // namespace

bool webview2Instalat() {
  return platform::WebViewRuntimeInstalled();
}

bool uiSimplu() {
  return variabilaEste("NORVA_UI", "simplu");
}

locFereastra asezaFereastra(const platform::Screen& ecran) {
  double w = ecran.dpi * kLatimeDesign / 96, h = ecran.dpi * kInaltimeDesign / 96;
  if (ecran.width > 0 && ecran.height > 0) {
    double s = 1;
    if (w > kPotrivire * ecran.width) s = kPotrivire * ecran.width / w;
    if (s * h > kPotrivire * ecran.height) s = kPotrivire * ecran.height / h;
    w *= s;
    h *= s;
  }
  const int latime = static_cast<int>(w), inaltime = static_cast<int>(h);
  return {ecran.left + (ecran.width - latime) / 2, ecran.top + (ecran.height - inaltime) / 2,
          latime, inaltime};
}

platform::WebShell::Options optiuniFereastra(const platform::Screen& ecran) {
  const locFereastra loc = asezaFereastra(ecran);
  platform::WebShell::Options o;
  o.debug = variabilaEste("NORVA_UI_DEBUG", "1");
  o.userDataFolder = PathToUtf8(dosarulProfilului());
  o.title = "Norva";
  o.width = loc.latime;
  o.height = loc.inaltime;
  o.left = loc.stanga;
  o.top = loc.sus;
  o.iconPng = uiFS()["img/crest.png"];
  o.background = 0x06090D;  // the page's own background
  return o;
}

void leagaFunctiile(platform::WebShell& w, webUI& host, const optiuniWeb& o) {
  w.Bind("norvaReady",
         [&host](std::string_view) -> Expected<std::string> { return modelJSON(host.copie()); });
  w.Bind("norvaPlay", faraArgumente([&host] { host.actiune(kJoaca); }));
  w.Bind("norvaRepair", faraArgumente([&host] { host.actiune(kRepara); }));
  w.Bind("norvaAnswer", [&host](std::string_view args) { return raspundeDialogului(host, args); });
  w.Bind("norvaDrag", faraArgumente([&w] { w.StartDrag(); }));
  w.Bind("norvaMin", faraArgumente([&w] { w.Minimize(); }));
  w.Bind("norvaClose", faraArgumente([&w, pauza = o.pauzaIesire] { inchideSiIesi(w, pauza); }));
}

bool webPorneste(const std::function<void()>& start, const optiuniWeb& o) {
  // Both tests come first: a refusal leaves the process as it was for the native window.
  if (uiSimplu() || !webview2Instalat()) return false;
  const platform::Screen ecran = platform::PrimaryScreen();
  const auto adresa = servesteUI();
  if (!adresa) return false;
  // The shell shows its window only once its loop runs, so a failed creation leaves
  // nothing on screen.
  auto fereastra = platform::CreateWebShell(optiuniFereastra(ecran));
  if (!fereastra) return false;
  platform::WebShell& w = **fereastra;
  auto host = std::make_unique<webUI>(&w, o.ui);
  leagaFunctiile(w, *host, o);
  w.Navigate(*adresa);
  web = host.get();
  start();
  w.Run();
  terminaProcesul();
}

}  // namespace norva::launcher

#include "launcher/webview2_runtime.h"

#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "base/context.h"
#include "base/time.h"
#include "launcher/main/erori.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/ui_module/web_host.h"
#include "net/http_client.h"
#include "platform/held_file.h"
#include "platform/installer_signature.h"
#include "platform/process.h"
#include "platform/webview_runtime.h"

namespace norva::launcher {

namespace {

constexpr std::string_view kInstalator = "MicrosoftEdgeWebview2Setup.exe";
constexpr std::string_view kJoculMerge = ". The game still works; only the Item Shop needs it.";

void scrieRefuzul(const Path& fisier) {
  AtomicWrite optiuni;
  optiuni.filePermissions = 0600;
  // A failed write only means that the question comes again at the next start.
  (void)WriteFileAtomically(fisier, Rfc3339Local(WallClock::now()) + "\n", optiuni);
}

// A new folder in the system's temporary folder: "norva-webview2-" and a random tag.
Expected<Path> dosarTemporar() {
  std::error_code ec;
  const Path baza = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(Errorf("no temporary folder: {}", ec.message()));
  std::random_device aleator;
  for (;;) {
    const Path dosar = baza / fmt::format("norva-webview2-{:08x}", aleator());
    // False without an error: the name is taken, so another one is tried.
    if (std::filesystem::create_directory(dosar, ec)) return dosar;
    if (ec) return std::unexpected(Errorf("mkdir {}: {}", PathToUtf8(dosar), ec.message()));
  }
}

// Removes the folder with everything in it when the attempt ends; what cannot be removed
// stays behind.
class dosarSters {
 public:
  explicit dosarSters(Path dosar) : dosar_(std::move(dosar)) {}
  ~dosarSters() { (void)RemoveAll(dosar_); }  // best effort: a temporary folder
  dosarSters(const dosarSters&) = delete;
  dosarSters& operator=(const dosarSters&) = delete;

 private:
  Path dosar_;
};

}  // namespace

legaturiWebView2 legaturiWebView2Sistem(optiuniWebView2 o) {
  return {
      // Where this system has no runtime of that kind to install, the game needs none: as if
      // installed.
      [] { return !platform::WebViewRuntimeProvisioned() || webview2Instalat(); },
      [o = std::move(o)] { return instaleazaWebView2(o); },
      arataEroare,
  };
}

void asiguraWebView2(const Path& langa, const legaturiWebView2& sistem) {
  if (sistem.instalat()) return;
  const Path refuz = langa / PathFromUtf8(kRefuzWebView2);
  if (Stat(refuz)) return;
  if (!intreabaCu("The in-game Item Shop needs Microsoft Edge WebView2 Runtime.",
                  "It is a free Microsoft component (about 2 MB to download). Install it now?",
                  "Yes", "No")) {
    scrieRefuzul(refuz);
    return;
  }
  fereastraSpune("Installing WebView2", "Microsoft Edge WebView2 Runtime");
  fereastraProgres(-1, "", "");
  if (const Error err = sistem.instaleaza()) {
    sistem.anunta(
        fmt::format("WebView2 could not be installed: {}{}", scurtEroare(err), kJoculMerge));
    return;
  }
  if (!sistem.instalat())
    sistem.anunta(fmt::format("WebView2 did not finish installing{}", kJoculMerge));
}

Error instaleazaWebView2(const optiuniWebView2& o) {
  const std::string octeti = NORVA_TRY(descarcaInstalatorul(o));
  const Path dosar = NORVA_TRY(dosarTemporar());
  const dosarSters sters(dosar);
  const Path program = dosar / PathFromUtf8(kInstalator);
  NORVA_CHECK(WriteFile(program, octeti));
  // Held from the check until the installer ended: what runs is what was checked.
  const platform::HeldFile tinut = NORVA_TRY(platform::HeldFile::Open(program));
  NORVA_CHECK(platform::CheckInstallerSignature(tinut));
  return ruleazaInstalatorul(program, o);
}

Expected<std::string> descarcaInstalatorul(const optiuniWebView2& o) {
  // The download's deadline is its only time limit.
  net::HttpClient client(net::HttpClientOptions{.timeout = std::chrono::milliseconds(0)});
  const Ctx ctx = WithTimeout(Background(), o.termenDescarcareWebView2);
  net::HttpResponse raspuns =
      NORVA_TRY(client.GetTruncated(ctx, o.adresaWebView2, {}, o.marimeMaximaWebView2));
  if (raspuns.status != 200) return std::unexpected(Errorf("download answered {}", raspuns.status));
  return std::move(raspuns.body);
}

Error ruleazaInstalatorul(const Path& program, const optiuniWebView2& o) {
  platform::Process proces =
      NORVA_TRY(platform::Process::Start({program, {"/silent", "/install"}, {}, std::nullopt}));
  const std::chrono::milliseconds limita = o.termenInstalareWebView2;
  if (!NORVA_TRY(proces.WaitFor(limita))) {
    // Once it is gone its file can go with the folder.
    if (!proces.Terminate()) proces.Wait();
    return Errorf("the installer did not finish within {} s",
                  std::chrono::duration_cast<std::chrono::seconds>(limita).count());
  }
  const platform::ExitStatus stare = NORVA_TRY(proces.Wait());
  if (stare.signal != 0) return Errorf("the installer was ended by signal {}", stare.signal);
  if (stare.code != 0) return Errorf("the installer exited with code {}", stare.code);
  return {};
}

}  // namespace norva::launcher

// The web view runtime that the game's Item Shop needs, offered right before the game starts
// when it is missing: the player is asked once, a refusal is remembered beside the launcher,
// and a yes installs the runtime from Microsoft's signed bootstrapper.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"

namespace norva::launcher {

// Beside the launcher once the player said no; only its existence counts.
inline constexpr std::string_view kRefuzWebView2 = "webview2-refuzat.txt";

struct optiuniWebView2 {
  // Deadline of the whole download, redirects included.
  std::chrono::milliseconds termenDescarcareWebView2{std::chrono::seconds(120)};
  // A longer body is cut at this many bytes.
  std::int64_t marimeMaximaWebView2 = 20 * 1024 * 1024;
  // How long the installer may run before it is killed.
  std::chrono::milliseconds termenInstalareWebView2{std::chrono::seconds(600)};
  // The build's download link of the bootstrapper.
  std::string adresaWebView2{};
};

// What asiguraWebView2 relies on besides the question hook intreabaCu: the system, or what
// a test stands in for it.
struct legaturiWebView2 {
  std::function<bool()> instalat;
  std::function<Error()> instaleaza;
  std::function<void(std::string_view text)> anunta;  // a failure notice; blocks until read
};

// The real system's: webview2Instalat (always true where the system's runtime is not the
// launcher's to install, platform::WebViewRuntimeProvisioned), instaleazaWebView2 with `o`,
// and arataEroare.
legaturiWebView2 legaturiWebView2Sistem(optiuniWebView2 o);

// Returns at once when the runtime is installed or the refusal file is in `langa`. Otherwise
// asks the player: no writes the refusal file (an error there is ignored: the player is asked
// again next time); yes installs, shows a failure as a notice, and tells the player when the
// runtime is still missing afterwards. The game is started after it in every case. Blocks
// the calling task (the logic's worker) for the question, the download and the installer.
void asiguraWebView2(const Path& langa, const legaturiWebView2& sistem);

// Downloads the bootstrapper into a new folder in the system's temporary folder, refuses it
// unless Microsoft signed it, and runs it (ruleazaInstalatorul), holding the file from the
// check until the installer ended (platform::HeldFile) so that no program can swap it in
// between. The folder is removed with everything in it when this returns, whatever the
// outcome.
Error instaleazaWebView2(const optiuniWebView2& o);

// The bootstrapper's bytes from o.adresaWebView2, redirects followed, all within
// o.termenDescarcareWebView2: an answer other than 200 is the error "download answered N";
// a longer body is cut at o.marimeMaximaWebView2 bytes.
Expected<std::string> descarcaInstalatorul(const optiuniWebView2& o);

// Runs the installer with "/silent" "/install" and waits for it, killing it once
// o.termenInstalareWebView2 has passed. An error for a failed start, an exit other than 0,
// or the kill.
Error ruleazaInstalatorul(const Path& program, const optiuniWebView2& o = {});

}  // namespace norva::launcher

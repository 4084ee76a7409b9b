// The web view runtime that the game's Item Shop needs, offered right before the game starts
// when it is missing: the player is asked once, a refusal is remembered beside the launcher,
// and a yes installs the runtime from Microsoft's signed bootstrapper.
#pragma once

#include <atomic>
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

// Returns at once when the runtime is installed or the refusal file is in `langa`. Otherwise
// asks the player: no writes the refusal file (an error there is ignored: the player is asked
// again next time); yes installs, shows a failure as a notice, and tells the player when the
// runtime is still missing afterwards. The game is started after it in every case. Blocks
// the calling task (the logic's worker) for the question, the download and the installer.
void asiguraWebView2(const Path& langa);

// Downloads the bootstrapper into a new folder in the system's temporary folder, refuses it
// unless Microsoft signed it, and runs it (ruleazaInstalatorul). The folder is removed with
// everything in it when this returns, whatever the outcome.
Error instaleazaWebView2();

// The bootstrapper's bytes from setari().adresaWebView2, redirects followed, all within
// termenDescarcareWebView2: an answer other than 200 is the error "download answered N";
// a longer body is cut at marimeMaximaWebView2 bytes.
Expected<std::string> descarcaInstalatorul();

// Runs the installer with "/silent" "/install" and waits for it, killing it once
// termenInstalareWebView2 has passed. An error for a failed start, an exit other than 0,
// or the kill.
Error ruleazaInstalatorul(const Path& program);

inline std::atomic<std::chrono::milliseconds> termenDescarcareWebView2{std::chrono::seconds(120)};
inline std::atomic<std::int64_t> marimeMaximaWebView2{20 * 1024 * 1024};
inline std::atomic<std::chrono::milliseconds> termenInstalareWebView2{std::chrono::seconds(600)};

// What asiguraWebView2 relies on besides the question hook intreabaCu, replaceable like it
// so that tests can stand in for the system. At start: webview2Instalat (always true where
// the system's runtime is not the launcher's to install, platform::WebViewRuntimeProvisioned),
// instaleazaWebView2 and arataEroare; nothing in the launcher changes them.
struct legaturiWebView2 {
  std::function<bool()> instalat;
  std::function<Error()> instaleaza;
  std::function<void(std::string_view text)> anunta;  // a failure notice; blocks until read
};
extern legaturiWebView2 webview2Legaturi;

}  // namespace norva::launcher

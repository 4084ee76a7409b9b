// Local settings and identity: the build settings as the running launcher sees them, the
// text files beside the launcher (patch.txt, server.txt, retea.txt) and the User-Agent.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace norva::launcher {

// The launcher's name when the system cannot tell the running file's.
inline constexpr std::string_view kNumeLansatorImplicit = "Norva.exe";
inline constexpr std::string_view kNumeClient = "Norva-Main.exe";
inline constexpr std::string_view kNumeRaport = "NorvaLansator/2";  // `launcher` of reports

// The build settings: the values fixed at build time, read once by the entry and passed
// down as const values; tests construct their own.
struct setariCompilare {
  std::string gameTLSName;     // empty: plain forwarding
  std::string zurinLocalTest;  // active only when exactly "1"
  bool modPublic = false;
  std::string serverPublicImplicit;  // game server host when server.txt names none
  std::vector<int> porturi;          // player ports, in order
  std::vector<std::string> clienti;  // process names that count as an open client
  std::string cheiaPublicaFolosita;  // release-signing public key, hex
  std::string eticheta;              // signing context label of the release pointer
  std::string adresaWebView2;        // download link of the web view runtime's installer
  // Test builds: NORVA_TEST_MIRROR_STALL_MS, how long a mirror may send nothing before its
  // request goes to another base; 0: the update flow's default.
  std::chrono::milliseconds tacereOglinda{0};
};

// The build's values; in a build with test hooks NORVA_TEST_PORTS and NORVA_TEST_CLIENTS
// (comma-separated) replace `porturi` and `clienti`.
setariCompilare citesteSetarile();

// The patch server base address, without a trailing "/": patch.txt when it holds an
// http:// or https:// address with a host, else http://HOST:30200/v2 ([HOST] for IPv6 hosts).
std::string adresaPatch(const Path& langa, std::string_view gazda);

// The trimmed content of server.txt, an IPv6 address without the brackets it may come in;
// empty when it is missing or unreadable.
std::string citesteServerPublic(const Path& langa);

// Writes the network mode file retea.txt for the game client: a new file of mode 0644 takes
// the place of the old one (a link there is replaced, not followed).
Error scrieRetea(const Path& langa, bool public_);

// "NorvaLansator/2 (HOST)", the host name looked up at each call ("prieten" when none).
std::string agentul();

}  // namespace norva::launcher

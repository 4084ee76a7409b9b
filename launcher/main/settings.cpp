#include "launcher/main/settings.h"

#include <norva/build_settings.h>

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "platform/system.h"

namespace norva::launcher {

namespace {

// The comma-separated items of `text`, empty ones left out.
std::vector<std::string> lista(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto virgula = std::min(text.find(','), text.size());
    if (auto item = TrimSpace(text.substr(0, virgula)); !item.empty()) out.emplace_back(item);
    text.remove_prefix(std::min(text.size(), virgula + 1));
  }
  return out;
}

// A test build's end-to-end tests give each launcher player ports and client names of its
// own, so that it neither sees nor disturbs other launchers and game clients on the machine.
void suprascrieriDeTest(setariCompilare& v) {
  if (const char* porturi = std::getenv("NORVA_TEST_PORTS")) {
    v.porturi.clear();
    for (const auto& port : lista(porturi)) v.porturi.push_back(std::atoi(port.c_str()));
  }
  if (const char* clienti = std::getenv("NORVA_TEST_CLIENTS")) v.clienti = lista(clienti);
  if (const char* tacere = std::getenv("NORVA_TEST_MIRROR_STALL_MS")) {
    v.tacereOglinda = std::chrono::milliseconds(std::atoi(tacere));
  }
}

}  // namespace

setariCompilare citesteSetarile() {
  setariCompilare v;
  v.gameTLSName = build::kGameTLSName;
  v.zurinLocalTest = build::kLocalTest;
  v.modPublic = build::kPublic;
  v.serverPublicImplicit = build::kDefaultServer;
  v.porturi.assign(std::begin(build::kPlayerPorts), std::end(build::kPlayerPorts));
  for (std::string_view c : build::kClients) v.clienti.emplace_back(c);
  v.cheiaPublicaFolosita = build::kReleasePublicKey;
  v.eticheta = build::kSigningLabel;
  v.adresaWebView2 = build::kWebView2Url;
  if constexpr (build::kTestHooks) suprascrieriDeTest(v);
  return v;
}

namespace {
// A text file beside the launcher, trimmed; nullopt when it cannot be read.
std::optional<std::string> citesteTrim(const Path& langa, std::string_view nume) {
  auto text = ReadFile(langa / PathFromUtf8(nume));
  if (!text) return std::nullopt;
  return std::string(TrimSpace(*text));
}

// The host of an http:// or https:// address: after the scheme, before any path, query or
// fragment, without user information and port.
std::string_view gazdaAdresei(std::string_view adresa) {
  adresa.remove_prefix(adresa.find("://") + 3);
  adresa = adresa.substr(0, adresa.find_first_of("/?#"));
  if (const auto at = adresa.rfind('@'); at != std::string_view::npos) adresa.remove_prefix(at + 1);
  if (adresa.starts_with('[')) return adresa.substr(1, adresa.find(']') - 1);
  return adresa.substr(0, adresa.find(':'));
}
}  // namespace

std::string adresaPatch(const Path& langa, std::string_view gazda) {
  if (auto patch = citesteTrim(langa, "patch.txt")) {
    std::string_view adresa = *patch;
    // An address without a host could never be reached: as if the file named none.
    if ((adresa.starts_with("http://") || adresa.starts_with("https://")) &&
        !gazdaAdresei(adresa).empty()) {
      while (adresa.ends_with('/')) adresa.remove_suffix(1);
      return std::string(adresa);
    }
  }
  const std::string host =
      gazda.find(':') != std::string_view::npos ? fmt::format("[{}]", gazda) : std::string(gazda);
  return fmt::format("http://{}:{}{}", host, depot::kPatchPort, depot::kPatchPathPrefix);
}

std::string citesteServerPublic(const Path& langa) {
  const std::string gazda = citesteTrim(langa, "server.txt").value_or("");
  // An IPv6 address may come in the brackets of an address's host part.
  if (gazda.size() >= 2 && gazda.front() == '[' && gazda.back() == ']') {
    return std::string(TrimSpace(std::string_view(gazda).substr(1, gazda.size() - 2)));
  }
  return gazda;
}

Error scrieRetea(const Path& langa, bool public_) {
  std::string mod = "tailscale";
  if (public_) {
    if (auto actual = citesteTrim(langa, "retea.txt")) {
      const std::string jos = ToLower(*actual);
      if (jos == "local" || jos == "live") return {};
    }
    mod = "live";
  }
  // Replaced, never written through: a link in its place is not followed, and the file gets
  // its own mode whatever the old one had.
  AtomicWrite optiuni;
  optiuni.filePermissions = 0644;
  optiuni.createFolders = false;
  return WriteFileAtomically(langa / "retea.txt", mod + "\n", optiuni);
}

std::string agentul() {
  std::string host = platform::HostName().value_or("");
  if (host.empty()) host = "prieten";
  return fmt::format("{} ({})", kNumeRaport, host);
}

}  // namespace norva::launcher

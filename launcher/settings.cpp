#include "launcher/settings.h"

#include <norva/build_settings.h>

#include "base/strings.h"
#include "depot/patch_server.h"
#include "platform/system.h"

namespace norva::launcher {

Setari& setari() {
  static Setari s = [] {
    Setari v;
    v.gameTLSName = build::kGameTLSName;
    v.zurinLocalTest = build::kLocalTest;
    v.modPublic = build::kPublic;
    v.serverPublicImplicit = build::kDefaultServer;
    v.porturi.assign(std::begin(build::kPlayerPorts), std::end(build::kPlayerPorts));
    for (std::string_view c : build::kClients) v.clienti.emplace_back(c);
    v.cheiaPublicaFolosita = build::kReleasePublicKey;
    v.eticheta = build::kSigningLabel;
    v.adresaWebView2 = build::kWebView2Url;
    return v;
  }();
  return s;
}

bool zurinLocalTestActiv() {
  return setari().zurinLocalTest == "1";
}

namespace {
// A text file beside the launcher, trimmed; nullopt when it cannot be read.
std::optional<std::string> CitesteTrim(const Path& langa, std::string_view nume) {
  auto text = ReadFile(langa / PathFromUtf8(nume));
  if (!text) return std::nullopt;
  return std::string(TrimSpace(*text));
}
}  // namespace

std::string adresaPatch(const Path& langa, std::string_view gazda) {
  if (auto patch = CitesteTrim(langa, "patch.txt")) {
    std::string_view adresa = *patch;
    if (adresa.starts_with("http://") || adresa.starts_with("https://")) {
      while (adresa.ends_with('/')) adresa.remove_suffix(1);
      // A scheme without a host would make every request fail: no address at all.
      if (!adresa.ends_with(':')) return std::string(adresa);
    }
  }
  const std::string host =
      gazda.find(':') != std::string_view::npos ? fmt::format("[{}]", gazda) : std::string(gazda);
  return fmt::format("http://{}:{}{}", host, depot::kPatchPort, depot::kPatchPathPrefix);
}

std::string citesteServerPublic(const Path& langa) {
  return CitesteTrim(langa, "server.txt").value_or("");
}

Error scrieRetea(const Path& langa, bool public_) {
  std::string mod = "tailscale";
  if (public_) {
    if (auto actual = CitesteTrim(langa, "retea.txt")) {
      const std::string jos = ToLower(*actual);
      if (jos == "local" || jos == "live") return {};
    }
    mod = "live";
  }
  return WriteFile(langa / "retea.txt", mod + "\n", 0644);
}

std::string agentul() {
  std::string host = platform::HostName().value_or("");
  if (host.empty()) host = "prieten";
  return fmt::format("{} ({})", kNumeRaport, host);
}

}  // namespace norva::launcher

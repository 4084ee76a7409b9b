#include "launcher/main/self_replace.h"

#include "base/build_record.h"
#include "base/strings.h"
#include "launcher/main/forwarding.h"
#include "launcher/main/settings.h"
#include "launcher/main/tunel.h"
#include "platform/process.h"
#include "platform/system.h"

namespace norva::launcher {

Expected<Path> folderulMeu() {
  const Path exe = NORVA_TRY(platform::ExecutablePath());
  return exe.parent_path();
}

std::string numeleMeu() {
  auto exe = platform::ExecutablePath();
  if (!exe || !exe->has_filename()) return std::string(kNumeLansatorImplicit);
  return PathToUtf8(exe->filename());
}

std::string numeleNou(std::string_view cale) {
  const auto element = cale.find_last_of("/\\");
  const auto dot = cale.rfind('.');
  const bool hasExtension =
      dot != std::string_view::npos && (element == std::string_view::npos || dot > element);
  const auto at = hasExtension ? dot : cale.size();
  return std::string(cale.substr(0, at)) + "_nou" + std::string(cale.substr(at));
}

std::string tintaDepot(std::string_view rel) {
  return EqualFold(rel, numeleMeu()) ? numeleNou(rel) : std::string(rel);
}

namespace {

bool Exista(const Path& p) {
  return static_cast<bool>(Lstat(p));
}

Path CuSufix(const Path& p, std::string_view sufix) {
  Path out = p;
  out += PathFromUtf8(sufix);
  return out;
}

// Puts the staged file `s` in place of `p`, keeping the previous file as p.vechi and
// rolling back when the staged file cannot be moved in.
void Schimba(const Path& p, const Path& s) {
  if (!Exista(p)) {
    Rename(s, p);
    return;
  }
  const Path vechi = CuSufix(p, ".vechi");
  RemoveFile(vechi);
  if (Rename(p, vechi)) return;  // s stays for a later attempt
  if (Rename(s, p)) Rename(vechi, p);
}

}  // namespace

Error schimbaVersiuneaNoua(const Path& langa, const std::vector<std::string>& nume) {
  for (const std::string& n : nume) {
    const Path p = langa / PathFromUtf8(n);
    Path s = langa / PathFromUtf8(numeleNou(n));
    if (!Exista(s)) s = CuSufix(p, ".nou");
    if (!Exista(s)) continue;
    const std::string& identitate = setari().gameTLSName;
    if (!identitate.empty() && EqualFold(n, numeleMeu())) {
      if (Error e = checkLauncherProfile(s, identitate)) return e;
    }
    Schimba(p, s);
  }
  return {};
}

Repornire reporneste(const Path& langa) {
  const std::string eu = numeleMeu();
  if (Error err = schimbaVersiuneaNoua(langa, {eu})) return {false, err};
  retrageTunelGata();
  if (!Exista(CuSufix(langa / PathFromUtf8(eu), ".vechi"))) return {false, {}};

  // The new launcher must be able to take the tunnel and listen on the ports.
  inchideTunelul();
  inchidePorturile();
  const Path nou = langa / PathFromUtf8(eu);
  MarkExecutable(nou);
  if (platform::Process::Start({nou, {}, langa, std::nullopt})) return {true, {}};
  iauTunelul();
  return {false, redeschidePorturile()};
}

Error checkLauncherProfile(const Path& path, std::string_view identity) {
  auto record = ReadBuildRecord(path);
  if (!record) return Wrapf(record.error(), "cannot verify staged launcher transport");
  const auto recorded = BuildRecordValue(*record, "NORVA_GAME_TLS_NAME");
  if (recorded && *recorded == identity) return {};
  return Errorf("staged launcher does not retain game TLS identity {}", Quote(identity));
}

}  // namespace norva::launcher

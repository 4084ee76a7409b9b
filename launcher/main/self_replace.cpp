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

bool exista(const Path& p) {
  return static_cast<bool>(Lstat(p));
}

Path cuSufix(const Path& p, std::string_view sufix) {
  Path out = p;
  out += PathFromUtf8(sufix);
  return out;
}

// Puts the staged file `s` in place of `p`, keeping the previous file as p.vechi and
// rolling back when the staged file cannot be moved in. True when `s` was moved in. The
// renames and removals fail silently: `s` then stays for a later attempt.
bool schimba(const Path& p, const Path& s) {
  if (exista(p)) {
    const Path vechi = cuSufix(p, ".vechi");
    (void)RemoveFile(vechi);  // a stale old copy that stays makes the next rename fail
    if (Rename(p, vechi)) return false;
    if (Rename(s, p)) {
      (void)Rename(vechi, p);
      return false;
    }
  } else if (Rename(s, p)) {
    return false;
  }
  // The release carries no file modes: the launcher and the client must still be runnable.
  (void)MarkExecutable(p);
  return true;
}

// Swaps the staged version of `n` in; true when it was moved in.
Expected<bool> schimbaUnul(const Path& langa, const std::string& n, std::string_view gameTLSName) {
  const Path p = langa / PathFromUtf8(n);
  Path s = langa / PathFromUtf8(numeleNou(n));
  if (!exista(s)) s = cuSufix(p, ".nou");
  if (!exista(s)) return false;
  if (!gameTLSName.empty() && EqualFold(n, numeleMeu())) {
    NORVA_CHECK(checkLauncherProfile(s, gameTLSName));
  }
  return schimba(p, s);
}

}  // namespace

Error schimbaVersiuneaNoua(const Path& langa, const std::vector<std::string>& nume,
                           std::string_view gameTLSName) {
  for (const std::string& n : nume) {
    if (auto schimbat = schimbaUnul(langa, n, gameTLSName); !schimbat) return schimbat.error();
  }
  return {};
}

repornire reporneste(const Path& langa, std::string_view gameTLSName) {
  const std::string eu = numeleMeu();
  auto schimbat = schimbaUnul(langa, eu, gameTLSName);
  if (!schimbat) return {false, schimbat.error(), {}};
  retrageTunelGata();
  // Only a launcher that this call moved in is new: an old copy left from before proves
  // nothing, and restarting into the running version would stage and restart again.
  if (!*schimbat) return {false, {}, {}};

  // The new launcher must be able to take the tunnel and listen on the ports.
  inchideTunelul();
  inchidePorturile();
  const Path nou = langa / PathFromUtf8(eu);
  if (platform::Process::Start({nou, {}, langa, std::nullopt})) return {true, {}, {}};
  iauTunelul();
  return {false, {}, redeschidePorturile()};
}

Error checkLauncherProfile(const Path& path, std::string_view identity) {
  auto record = ReadBuildRecord(path);
  if (!record) return Wrapf(record.error(), "cannot verify staged launcher transport");
  const auto recorded = BuildRecordValue(*record, "NORVA_GAME_TLS_NAME");
  if (recorded && *recorded == identity) return {};
  return Errorf("staged launcher does not retain game TLS identity {}", Quote(identity));
}

}  // namespace norva::launcher

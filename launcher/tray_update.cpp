#include "launcher/tray_update.h"

#include "base/strings.h"
#include "platform/process.h"

namespace norva::launcher {

namespace {

constexpr std::string_view kNumeZurin = "ZurinTray.exe";

// A copy that ended after the process list was taken is not a running copy: no error.
Error faraCelePlecate(const Error& err) {
  return Is(err, platform::ErrProcessGone) ? Error() : err;
}

// Ends one running copy when it was started from `folder`.
Error opresteDinFolder(const platform::ProcessEntry& intrare, const Path& folder,
                       std::chrono::milliseconds asteptareZurin) {
  auto proces = platform::Process::Open(intrare.pid);
  if (!proces) {
    if (Is(proces.error(), platform::ErrProcessGone)) return {};
    return Wrapf(proces.error(), "nu pot inchide ZurinTray pentru actualizare");
  }
  auto alNostru = proces->OfThisUser();
  if (!alNostru) return faraCelePlecate(alNostru.error());
  // Another user's copy belongs to another installation, whatever folder it runs from.
  if (!*alNostru) return {};
  auto imagine = proces->ImagePath();
  if (!imagine) return faraCelePlecate(imagine.error());
  const Path asteptat = CleanPath(folder / PathFromUtf8(kNumeZurin));
  if (!EqualFold(PathToUtf8(CleanPath(*imagine)), PathToUtf8(asteptat))) return {};
  NORVA_CHECK(proces->Terminate());
  const bool sfarsit = NORVA_TRY(proces->WaitFor(asteptareZurin));
  if (!sfarsit) return Error::New("ZurinTray nu s-a inchis");
  return {};
}

}  // namespace

Error inainteDeInlocuire(const Path& langa, std::string_view rel, const optiuniZurinTray& o) {
  if (!EqualFold(rel, kNumeZurin)) return {};
  return stopZurinTrayForUpdate(langa, o);
}

Error stopZurinTrayForUpdate(const Path& folder, const optiuniZurinTray& o) {
  const auto procese = NORVA_TRY(platform::ListProcesses());
  for (const auto& intrare : procese) {
    if (!EqualFold(intrare.name, kNumeZurin)) continue;
    NORVA_CHECK(opresteDinFolder(intrare, folder, o.asteptareZurin));
  }
  return {};
}

}  // namespace norva::launcher

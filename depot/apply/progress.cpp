// Progress snapshots, one callback at a time, at a bounded rate.
#include "depot/apply/updater.h"

namespace norva::depot {

// Holds repMu through the callback, so a callback must not cause another report on its own thread.
// `force` skips the interval, and the first report passes because lastReport is still unset.
void updater::report(Phase ph, bool force) {
  if (!opt.Progress) return;
  std::lock_guard lock(repMu);
  const auto now = Clock::now();
  if (!force && lastReport && now - *lastReport < opt.DownloadReportInterval) return;
  lastReport = now;
  const auto el = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  const double s = std::chrono::duration<double>(el).count();
  Progress p;
  p.Phase = ph;
  p.FilesChecked = p.FilesTotal = static_cast<std::int64_t>(man.Files.size());
  p.File = *current.load();
  p.FilesDone = filesDone;
  p.FilesToPatch = toPatch;
  p.BytesGot = got;
  p.BytesToDownload = toDownload;
  p.BytesReused = reused;
  // The average since the start, not the current rate: 30 MB after 2 s gives 15 MB/s. It stays 0
  // for the first half second.
  p.Speed = s > 0.5 ? static_cast<double>(p.BytesGot) / s : 0;
  p.Elapsed = el;
  opt.Progress(p);
}

void updater::reportVerify(std::int64_t checked, std::int64_t hashed) {
  if (!opt.Progress) return;
  std::lock_guard lock(repMu);
  const auto now = Clock::now();
  const auto total = static_cast<std::int64_t>(man.Files.size());
  // The report with checked equal to total skips the interval, so the end of verification is not
  // lost to throttling.
  if (checked < total && lastReport && now - *lastReport < opt.VerifyReportInterval) return;
  lastReport = now;
  Progress p;
  p.Phase = kVerifying;
  p.FilesChecked = checked;
  p.FilesTotal = total;
  p.BytesHashed = hashed;
  p.Elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  opt.Progress(p);
}

}  // namespace norva::depot

#include "launcher/actualizare_depot/preincarcare.h"

#include "depot/http.h"
#include "launcher/actualizare_depot/raportor.h"
#include "launcher/main/settings.h"
#include "launcher/ui_module/prezentare.h"

namespace norva::launcher {

namespace {

// The announced release's manifest, proved against its announcement.
Expected<depot::Manifest> manifestulAnuntat(const Ctx& ctx, depot::Fetcher& f,
                                            const depot::UpcomingRelease& u,
                                            std::chrono::milliseconds termen) {
  NORVA_CHECK(depot::CheckRel(u.Manifest));
  const depot::Latest anunt = depot::AnnouncedPointer(u);
  const std::string raw = NORVA_TRY(f.Get(WithTimeout(ctx, termen), u.Manifest));
  return depot::DecodeManifest(raw, &anunt);
}

bool deIncarcat(const dupaActualizare& d) {
  const auto& u = d.indicator.Upcoming;
  return u && depot::VersionNewer(u->Version, d.instalata);
}

}  // namespace

preincarcare::preincarcare(const optiuniPreincarcare& o) : o_(o) {}

preincarcare::~preincarcare() {
  std::lock_guard lock(mu_);
  opreste();
}

void preincarcare::opreste() {
  if (ctx_) ctx_->Cancel();
  sarcina_.Wait();
  ctx_ = nullptr;
  versiune_.clear();
}

void preincarcare::asteapta() {
  sarcina_.Wait();
}

void preincarcare::dupa(const dupaActualizare& d) {
  std::lock_guard lock(mu_);
  if (!deIncarcat(d)) {
    opreste();
    // Its bytes are no use to any release ahead; what a stopped download stored after the
    // update removed the folder goes too. A folder left behind is only disk space.
    (void)depot::RemovePreload(PathToUtf8(d.langa));
    uiPreincarcare(nullptr);
    return;
  }
  const std::string& versiune = d.indicator.Upcoming->Version;
  if (versiune == versiune_ && ctx_ && !ctx_->Done()) return;  // already on its way
  opreste();
  versiune_ = versiune;
  ctx_ = WithCancel(Background());
  sarcina_.Spawn([this, ctx = ctx_, d] {
    ruleaza(ctx, d);
    ctx->Cancel();  // marks it ended, so that the next run may start it again
  });
}

void preincarcare::ruleaza(const Ctx& ctx, const dupaActualizare& d) {
  const depot::UpcomingRelease& anunt = *d.indicator.Upcoming;
  auto f = std::make_shared<depot::HTTP>();
  f->Base = d.baza;
  f->Client = d.client;
  f->UserAgent = agentul();
  // A forged or damaged announcement reaches nobody: there is nothing to pre-load.
  auto man = manifestulAnuntat(ctx, *f, anunt, o_.termenManifest);
  if (!man || ctx->Done()) return;

  raportor rep(d.baza, d.client, d.instalata, {.intervalProgres = o_.intervalRaport});
  rep.tinta = anunt.Version;
  depot::PreloadOptions opt;
  opt.Dir = PathToUtf8(d.langa);
  opt.Fetch = f;
  opt.Target = d.tinta;
  opt.Rate = anunt.Rate;
  opt.Parallel = o_.descarcariSimultane;
  opt.RetryWait = o_.pauzaReincercare;
  opt.WaitTurn = [this](const Ctx& c) -> Error {
    while (pauze_ > 0) NORVA_CHECK(c->Sleep(o_.verificarePauza));
    return c->Err();
  };
  opt.Progress = [&rep](const depot::PreloadProgress& p) {
    uiPreincarcare(&p);
    depot::Progress raportat;
    raportat.Phase = "preload";
    raportat.BytesToDownload = p.Total;
    raportat.BytesGot = p.Have;
    raportat.Speed = p.Speed;
    rep.progres(raportat);
  };
  (void)depot::Preload(ctx, *man, std::move(opt));
  // Refused before it began (no room on the disk): nothing to show.
  if (depot::PreloadedVersion(PathToUtf8(d.langa)) != anunt.Version) uiPreincarcare(nullptr);
}

}  // namespace norva::launcher

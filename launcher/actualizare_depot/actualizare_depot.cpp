/*
 * Takes the game folder through one or more passes towards the published release and turns the
 * outcome into one answer: play, do not play, or an error that ends the run. A pass (trecere)
 * reads the signed pointer, stops early if the installed release is newer, obtains the manifest,
 * lets depot::Update work on the folder and finishes in dupaSucces. A failure to get the pointer,
 * the manifest or the files is shown on the page and put to the player through intreabaCu. For the
 * last two the player may retry, and the loop in actualizeaza starts again from the pointer.
 */
#include "launcher/actualizare_depot/actualizare_depot.h"

#include <fmt/format.h>

#include "base/context.h"
#include "depot/errors.h"
#include "depot/manifest.h"
#include "depot/mirrors.h"
#include "depot/pointer.h"
#include "depot/update.h"
#include "launcher/actualizare_depot/client_http.h"
#include "launcher/actualizare_semnata.h"
#include "launcher/main/erori.h"
#include "launcher/main/self_replace.h"
#include "launcher/main/settings.h"
#include "launcher/main/terminare.h"
#include "launcher/ui_module/prezentare.h"
#include "launcher/zurin.h"

namespace norva::launcher {

namespace {

// Everything one call of the flow shares between its passes.
struct flux {
  Path langa;
  bool repara;
  std::shared_ptr<depot::HTTP> f;
  // Lives in actualizeaza, so the local and target versions it holds carry over from one pass to
  // the next.
  raportor& rep;
  const optiuniActualizare& o;
};

// Separates a signature problem from the other failures to get the pointer, which are treated as
// offline.
bool semnaturaRefuzata(const Error& err) {
  return Is(err, depot::ErrNotSigned) || Is(err, depot::ErrBadSignature);
}

// After the player chose to start without an update: what the folder holds.
bool faraActualizare(flux& x, bool raspuns, const std::string& scurt) {
  // A refusal leaves the page in the state already shown and makes the whole flow answer false.
  if (!raspuns) return false;
  if (x.rep.local.empty()) {
    uiFaraActualizare("No game files are installed yet", scurt);
  } else {
    uiFaraActualizare("Starting with the files you already have",
                      fmt::format("installed release {} - {}", x.rep.local, scurt));
  }
  return true;
}

bool indicatorNeobtinut(flux& x, const Error& err) {
  // Sent before the cases split, so a badly signed pointer is reported as offline too.
  x.rep.trimite("offline", err);
  const std::string scurt = scurtEroare(err);
  if (semnaturaRefuzata(err)) {
    uiStare(kStareUnsigned);
    fereastraSpune("Actualizarea nu e semnata cum trebuie", scurt);
    return faraActualizare(
        x,
        intreabaCu("The update is not signed the right way. Start the game with the files you "
                   "already have?",
                   "The published release does not carry the Norva signature, so nothing was "
                   "downloaded.",
                   "Yes", "No"),
        scurt);
  }
  uiStare(kStareOffline);
  fereastraSpune("Nu am putut verifica actualizarile", scurt);
  uiMesaj("", scurt);
  return faraActualizare(
      x,
      intreabaCu("Could not check for updates. Start the game with the files you already have?",
                 "The patch server did not answer: " + scurt, "Yes", "No"),
      scurt);
}

// The manifest the pointer names: the launcher's own copy when it is exactly that one,
// else fetched from the server and proved against the pointer.
Expected<depot::LocalCopy> manifestul(flux& x, const depot::Latest& l, depot::Fetcher& sursa) {
  if (auto copie = depot::LocalManifest(x.langa, l)) return std::move(*copie);
  uiMesaj("Fetching the file list", fmt::format("release {}, {} files", l.Version, l.Files));
  // The deadline starts here and covers this download only, not the time spent on the pointer.
  return depot::FetchManifest(WithTimeout(Background(), x.o.termenManifest), sursa, l);
}

depot::Options optiuniMotor(flux& x, std::string raw, std::shared_ptr<depot::Fetcher> sursa) {
  depot::Options opt = x.o.motor;
  opt.Dir = PathToUtf8(x.langa);
  opt.Fetch = std::move(sursa);
  opt.Target = [](std::string_view rel) { return tintaDepot(rel); };
  // The folder and the tray options are captured by value, so these callbacks do not depend on x.
  opt.BeforeReplace = [langa = x.langa, zurin = x.o.zurinTray](std::string_view rel) {
    return inainteDeInlocuire(langa, rel, zurin);
  };
  opt.CanDelete = [langa = x.langa](std::string_view rel) { return sePoateSterge(langa, rel); };
  opt.ManifestRaw = std::move(raw);
  opt.FullVerify = x.repara;
  // The reporter is captured by reference; it belongs to actualizeaza and so outlives the engine
  // run.
  opt.Progress = [&rep = x.rep](const depot::Progress& p) {
    uiProgres(p);
    rep.progres(p);
  };
  return opt;
}

// After a successful run: pre-loads what the pointer announces, and hands over to a freshly
// downloaded launcher, if there is one.
Expected<bool> dupaSucces(flux& x, const depot::Latest& l, const depot::Manifest& man,
                          const depot::Result& res) {
  x.rep.local = man.Version;
  x.rep.gata(res);
  uiGata(res);
  fereastraSpune("Clientul e la zi", "versiunea " + man.Version);
  fereastraProgres(-1, "", "");
  // Handed over while actualizeaza still holds its pauza, so the pre-load's downloads wait until
  // the flow is over.
  if (x.o.preincarcarea) {
    x.o.preincarcarea->dupa({x.langa, x.f->Base, man.Version, l, x.f->Client,
                             [](std::string_view rel) { return tintaDepot(rel); }});
  }
  // tintaDepot gives the name under which the engine stores a new launcher; without such a file
  // there is nothing to hand over to.
  if (!Stat(x.langa / PathFromUtf8(tintaDepot(numeleMeu())))) return true;
  // In a local test the running launcher stays in charge and the new file stays staged beside it.
  if (zurinLocalTestActiv(x.o.zurinLocalTest)) return true;
  const repornire r = reporneste(x.langa, x.o.gameTLSName, x.o.tunel);
  // Answers false rather than an error: the game is not started, whereas a port that could not be
  // taken back ends the run with its error.
  if (r.err) {
    uiStare(kStareError);
    uiMesaj("Launcher transport profile mismatch", scurtEroare(r.err));
    return false;
  }
  if (r.porturi) return std::unexpected(r.porturi);
  // Past this line the new launcher did not start, and this one goes on to play.
  if (r.pornit) terminaProcesul();
  return true;
}

enum class pasFlux { kGata, kReia };
struct rezultatTrecere {
  pasFlux pas;
  // Counts only with kGata; with kReia the loop drops it and makes another pass.
  Expected<bool> raspuns;
};

// One pass from "checking" to the end of the engine run.
rezultatTrecere trecere(flux& x) {
  uiStare(kStareChecking);
  fereastraSpune("Caut actualizari", "intreb serverul ce s-a schimbat");
  fereastraTitlu("Norva - caut actualizari");

  // Read anew in each pass, so a retry sees a release or a store that was mended meanwhile.
  auto l = citesteIndicatorul(*x.f, x.o.indicator);
  if (!l) return {pasFlux::kGata, indicatorNeobtinut(x, l.error())};
  // Set before the later steps, so that their reports can name the release aimed at.
  x.rep.tinta = l->Version;
  uiRelease(*l);

  // With 20990101-000000 installed and 20260101-000001 published, the pass ends here with true:
  // the game may start and no manifest is fetched.
  if (depot::VersionNewer(x.rep.local, l->Version)) {
    uiStare(kStareDone);
    uiMesaj("Your client is newer than the published release",
            fmt::format("you have {}, the server has {} - nothing is rolled back", x.rep.local,
                        l->Version));
    return {pasFlux::kGata, true};
  }

  // The manifest and the chunks may also come from the mirrors the pointer names.
  const std::shared_ptr<depot::Fetcher> sursa = depot::ReleaseFetcher(x.f, *l, x.o.oglinzi);
  auto copie = manifestul(x, *l, *sursa);
  if (!copie) {
    const Error& err = copie.error();
    x.rep.trimite("error", err);
    uiStare(kStareError);
    uiMesaj("Could not get the file list", scurtEroare(err));
    const bool reia =
        intreabaCu("Could not get the file list. Try again?", scurtEroare(err), "Retry", "Close");
    // Close answers false. Unlike a pointer that could not be had, this failure does not offer to
    // play with the installed files.
    return {reia ? pasFlux::kReia : pasFlux::kGata, false};
  }

  uiStare(kStareVerifying);
  fereastraSpune("Verific fisierele", fmt::format("{} fisiere", copie->manifest.Files.size()));
  // Only the raw bytes are moved out; the decoded manifest stays in copie for the engine run and
  // for dupaSucces.
  depot::Options opt = optiuniMotor(x, std::move(copie->raw), sursa);
  opt.ManifestIsCopy = copie->fromCopy;
  // Blocks until the engine is done, with no deadline of its own, since the length of a download
  // depends on the player's line.
  auto res = depot::Update(Background(), copie->manifest, std::move(opt));
  if (!res) {
    const Error& err = res.error();
    x.rep.trimite("error", err);
    uiStare(kStareError);
    fereastraSpune("Nu am putut aduce actualizarea", scurtEroare(err));
    uiMesaj("Download stopped", scurtEroare(err));
    const bool reia = intreabaCu(
        "Could not finish the update. Try again?",
        scurtEroare(err) + ". What was downloaded is kept; the next try continues from there.",
        "Retry", "Close");
    // A retry goes back to the pointer, yet files already in place are not fetched again: if only
    // one chunk was missing, only that one is downloaded.
    return {reia ? pasFlux::kReia : pasFlux::kGata, false};
  }
  return {pasFlux::kGata, dupaSucces(x, *l, copie->manifest, *res)};
}

}  // namespace

Expected<bool> actualizeaza(const Path& langa, const std::string& baza, bool repara,
                            const optiuniActualizare& o) {
  // One client serves the update, the reports and the pre-load.
  auto client = clientHTTP();
  auto f = std::make_shared<depot::HTTP>();
  f->Base = baza;
  f->Client = client;
  f->UserAgent = agentul();
  // The pre-load waits while this flow may run the engine.
  const preincarcare::pauza pauza(o.preincarcarea.get());
  // The installed version is read once, before the first pass; after that only dupaSucces changes
  // it.
  raportor rep(baza, client, depot::LocalVersion(PathToUtf8(langa)), o.rapoarte);
  flux x{langa, repara, f, rep, o};
  // Has no limit of its own, because another pass happens only when the player chose Retry.
  for (;;) {
    const rezultatTrecere r = trecere(x);
    if (r.pas == pasFlux::kGata) return r.raspuns;
  }
}

}  // namespace norva::launcher

#include "launcher/actualizare_depot/release_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/strings.h"
#include "depot/errors.h"
#include "depot/pointer.h"
#include "launcher/main/erori.h"
#include "launcher/ui_module/prezentare.h"

namespace norva::launcher {

std::string cheiaPublica(std::string_view cheiaPublicaFolosita) {
  const auto cheie = HexDecode(cheiaPublicaFolosita);
  if (!cheie || cheie->size() != 32) {
    // A broken build, not a condition of the run: nothing is shown or reported.
    std::fputs("cheia publica a releaselor e stricata\n", stderr);
    std::_Exit(1);
  }
  return *cheie;
}

Expected<depot::Latest> citesteIndicatorul(depot::Fetcher& f, const optiuniIndicator& o) {
  const int incercari = std::max(1, o.incercariIndicator);
  Error ultima;
  for (int i = 1; i <= incercari; ++i) {
    const Ctx ctx = WithTimeout(Background(), o.timpPeIncercare);
    auto l = depot::FetchLatest(ctx, f, cheiaPublica(o.cheiaPublicaFolosita), o.eticheta);
    if (l) return l;
    ultima = l.error();
    if (Is(ultima, depot::ErrNotSigned) || Is(ultima, depot::ErrBadSignature)) break;
    if (i < incercari) {
      uiMesaj("The patch server is not answering yet",
              fmt::format("{} - trying again ({}/{})", scurtEroare(ultima), i + 1, incercari));
      std::this_thread::sleep_for(o.pauzaReincercare);
    }
  }
  return std::unexpected(ultima);
}

}  // namespace norva::launcher

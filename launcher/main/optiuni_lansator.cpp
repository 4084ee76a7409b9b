#include "launcher/main/optiuni_lansator.h"

#include <utility>

namespace norva::launcher {

optiuniLansator optiuniCuSetarile(setariCompilare s) {
  optiuniLansator o;
  o.actualizare.indicator.cheiaPublicaFolosita = s.cheiaPublicaFolosita;
  o.actualizare.indicator.eticheta = s.eticheta;
  o.actualizare.zurinLocalTest = s.zurinLocalTest;
  o.actualizare.gameTLSName = s.gameTLSName;
  o.actualizare.preincarcarea = std::make_shared<preincarcare>();
  if (s.tacereOglinda.count() > 0) o.actualizare.oglinzi.stall = s.tacereOglinda;
  o.raportCadere.serverPublicImplicit = s.serverPublicImplicit;
  o.webview2.adresaWebView2 = s.adresaWebView2;
  o.joc.tunel = o.tunel.nume;
  o.actualizare.tunel = o.tunel.nume;
  o.setari = std::move(s);
  return o;
}

}  // namespace norva::launcher

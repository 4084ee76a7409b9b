#include "platform/trusted_roots.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which it needs.
#include <wincrypt.h>

#include "base/win32.h"

namespace norva::platform {

Expected<std::vector<std::string>> SystemRootCertificates() {
  const HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return std::unexpected(LastWin32Error("open the ROOT certificate store"));
  std::vector<std::string> certificates;
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
       cert = CertEnumCertificatesInStore(store, cert)) {
    certificates.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded),
                              cert->cbCertEncoded);
  }
  CertCloseStore(store, 0);
  return certificates;
}

}  // namespace norva::platform

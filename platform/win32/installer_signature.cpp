#include "platform/installer_signature.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/win32.h"

namespace norva::platform {

namespace {

constexpr std::string_view kMicrosoft = "Microsoft Corporation";

// The reason stays in parentheses: the short form of an error shown to the player keeps
// the whole sentence that way.
Error Refused(std::string_view reason) {
  return Errorf("the installer's signature check failed ({})", reason);
}

// The system's text for a trust verification result, without its closing full stop; the
// result in hexadecimal, as such codes are written, when the system has no text for it.
std::string TrustText(LONG status) {
  const auto code = static_cast<unsigned long>(status);
  std::string text = Win32ErrorText(code);
  if (text == fmt::format("error {}", code)) return fmt::format("error {:#010x}", code);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The first organisation (O) of the certificate's subject; empty when it names none.
std::string Organisation(PCCERT_CONTEXT cert) {
  char* oid = const_cast<char*>(szOID_ORGANIZATION_NAME);
  const DWORD n = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
  if (n <= 1) return {};
  std::wstring name(n, L'\0');
  CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, name.data(), n);
  name.resize(n - 1);  // the count includes the terminating zero
  return FromUtf16(name);
}

// Microsoft signs with certificates under its product roots and under its application root
// ("Microsoft Root Certificate Authority 2011"); the system knows both by their public keys.
bool EndsInMicrosoftRoot(PCCERT_CHAIN_CONTEXT chain) {
  for (const DWORD flags :
       {DWORD{0}, DWORD{MICROSOFT_ROOT_CERT_CHAIN_POLICY_CHECK_APPLICATION_ROOT_FLAG}}) {
    CERT_CHAIN_POLICY_PARA para = {};
    para.cbSize = sizeof para;
    para.dwFlags = flags;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_MICROSOFT_ROOT, chain, &para, &status) &&
        status.dwError == 0) {
      return true;
    }
  }
  return false;
}

// The signer of a file whose signature the system has just verified.
Error CheckSigner(HANDLE verified) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(verified);
  CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain[0].pCert ||
      !signer->pChainContext) {
    return Refused("no signer found");
  }
  const std::string organisation = Organisation(signer->pasCertChain[0].pCert);
  if (organisation != kMicrosoft) return Refused("signed by " + Quote(organisation));
  if (!EndsInMicrosoftRoot(signer->pChainContext)) return Refused("not under a Microsoft root");
  return {};
}

}  // namespace

Error CheckInstallerSignature(const HeldFile& file) {
  WINTRUST_FILE_INFO info = {};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = file.Name().c_str();
  // The bytes checked are those of the held handle, whatever the name may point to later.
  info.hFile = reinterpret_cast<HANDLE>(file.Handle());
  WINTRUST_DATA trust = {};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &info;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // No window: the check never asks anyone anything.
  const HWND nobody = static_cast<HWND>(INVALID_HANDLE_VALUE);

  const LONG status = WinVerifyTrust(nobody, &action, &trust);
  Error err =
      status == ERROR_SUCCESS ? CheckSigner(trust.hWVTStateData) : Refused(TrustText(status));
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nobody, &action, &trust);
  return err;
}

}  // namespace norva::platform

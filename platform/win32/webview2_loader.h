// The WebView2 runtime's loader. Norva.exe must stay one file that replaces itself, and a
// DLL that the running launcher holds could not be replaced: so the build carries the
// SDK's WebView2Loader.dll inside the executable and loads it from a copy in the user's
// local application data folder, written once per loader version, never from the game
// folder.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "platform/held_file.h"

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace norva::platform::win32 {

struct WebView2Loader {
  HRESULT(WINAPI* create_environment)
  (PCWSTR browser_folder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) = nullptr;
  HRESULT(WINAPI* browser_version)(PCWSTR browser_folder, LPWSTR* version) = nullptr;
};

// False in a build made without the WebView2 SDK.
bool CarriesWebView2Loader();

// The carried loader, placed and loaded on the first call (from any thread, once for the
// process); an error when the build carries none or it cannot be written or loaded.
Expected<const WebView2Loader*> CarriedWebView2Loader();

// Makes `folder`/WebView2Loader.dll hold exactly `image`: a file that holds it already is
// left as it is, anything else there is replaced atomically. Returns the file held open,
// its bytes found equal to `image` through that handle: load it while it is held, and what
// is loaded is what was compared.
Expected<HeldFile> PlaceWebView2Loader(const Path& folder, std::string_view image);

}  // namespace norva::platform::win32

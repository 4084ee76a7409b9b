#include "platform/win32/webview2_loader.h"

#include <mutex>

#include "base/win32.h"
#include "platform/system.h"

namespace norva::platform::win32 {

namespace {

constexpr wchar_t kResource[] = L"WEBVIEW2LOADER";
constexpr char kFileName[] = "WebView2Loader.dll";

// The DLL's bytes as the executable carries them (RCDATA): mapped with the program, never
// freed.
Expected<std::string_view> CarriedImage() {
  const HMODULE program = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(program, kResource, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return std::unexpected(LastWin32Error("the WebView2 loader is not in this program"));
  const HGLOBAL loaded = LoadResource(program, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::unexpected(LastWin32Error("cannot read the carried WebView2 loader"));
  return std::string_view(static_cast<const char*>(bytes), SizeofResource(program, found));
}

Expected<WebView2Loader> Load() {
  const Path local = UserCacheFolder();
  if (local.empty()) return std::unexpected(Error::New("no local application data folder"));
  auto image = CarriedImage();
  if (!image) return std::unexpected(image.error());
  // One folder per loader version: launchers of two versions never write each other's.
  auto held =
      PlaceWebView2Loader(local / "Norva" / "WebView2Loader" / NORVA_WEBVIEW2_VERSION, *image);
  if (!held) return std::unexpected(held.error());
  const Path& path = held->Name();
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return std::unexpected(LastWin32Error("cannot load " + PathToUtf8(path)));
  WebView2Loader loader;
  loader.create_environment = reinterpret_cast<decltype(loader.create_environment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.browser_version =
      reinterpret_cast<decltype(loader.browser_version)>(reinterpret_cast<void*>(
          GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !loader.browser_version) {
    return std::unexpected(Error::New(PathToUtf8(path) + " is not the WebView2 loader"));
  }
  return loader;
}

}  // namespace

bool CarriesWebView2Loader() {
  return true;
}

Expected<const WebView2Loader*> CarriedWebView2Loader() {
  static std::once_flag once;
  static Expected<WebView2Loader> loader = std::unexpected(Error::New("not loaded"));
  std::call_once(once, [] { loader = Load(); });
  if (!loader) return std::unexpected(loader.error());
  return &*loader;
}

Expected<HeldFile> PlaceWebView2Loader(const Path& folder, std::string_view image) {
  const Path path = folder / kFileName;
  if (auto held = HeldFile::Open(path)) {
    auto present = held->ReadAll();
    if (present && *present == image) return std::move(*held);
  }  // else let go of it before it is replaced
  if (Error err = MakeDirs(folder)) return std::unexpected(err);
  if (Error err = WriteFileAtomically(path, image, {.sync = true})) return std::unexpected(err);
  HeldFile held = NORVA_TRY(HeldFile::Open(path));
  const std::string written = NORVA_TRY(held.ReadAll());
  if (written != image) {
    return std::unexpected(Error::New(PathToUtf8(path) + " was changed as it was written"));
  }
  return held;
}

}  // namespace norva::platform::win32

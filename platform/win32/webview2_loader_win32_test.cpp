// The WebView2 loader that the program carries: its copy in a folder of the user's, and
// the real SDK loader from this program's own resource, under a system without the
// runtime.
#include "platform/win32/webview2_loader.h"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "base/win32.h"
#include "platform/webview_runtime.h"

namespace norva::platform::win32 {
namespace {

TEST(PlaceWebView2Loader, WritesTheImageOnceAndReplacesAnyOtherFile) {
  TempDir dir;
  const Path folder = dir.path() / "Norva" / "WebView2Loader" / "1.0";
  const Path file = folder / "WebView2Loader.dll";

  // A missing folder is made.
  EXPECT_EQ(PlaceWebView2Loader(folder, "image one").value().Name(), file);
  EXPECT_EQ(ReadFile(file).value(), "image one");

  // The same bytes are left alone: a running launcher may hold the file.
  constexpr std::int64_t kOld = 1'500'000'000'000'000'000;
  ASSERT_FALSE(SetModTime(file, kOld));
  EXPECT_EQ(PlaceWebView2Loader(folder, "image one").value().Name(), file);
  EXPECT_EQ(Stat(file).value().mtimeNs, kOld);

  // Other bytes, a shorter file or a longer one, are replaced whole.
  for (const char* other : {"image", "image one and more", ""}) {
    ASSERT_FALSE(WriteFile(file, other));
    EXPECT_EQ(PlaceWebView2Loader(folder, "image one").value().Name(), file);
    EXPECT_EQ(ReadFile(file).value(), "image one") << other;
  }
  EXPECT_EQ(ListDir(folder).value(), std::vector<std::string>{"WebView2Loader.dll"});

  // Compared through the handle it comes back with: while that is held, the file that will
  // be loaded cannot be swapped for another.
  const HeldFile held = PlaceWebView2Loader(folder, "image one").value();
  EXPECT_EQ(held.ReadAll().value(), "image one");
  EXPECT_TRUE(WriteFileAtomically(file, "another library"));
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_EQ(ReadFile(file).value(), "image one");
}

TEST(PlaceWebView2Loader, AFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  ASSERT_FALSE(WriteFile(dir.path() / "Norva", "a file where the folder should be"));
  EXPECT_FALSE(PlaceWebView2Loader(dir.path() / "Norva" / "WebView2Loader", "image"));
}

TEST(CarriedWebView2Loader, LoadsFromTheUsersFolderAndFindsNoRuntimeHere) {
  if (WebViewRuntimeInstalled()) GTEST_SKIP() << "the web view runtime is installed here";
  ASSERT_TRUE(CarriesWebView2Loader());
  const auto loader = CarriedWebView2Loader();
  ASSERT_TRUE(loader) << loader.error().Message();
  LPWSTR version = nullptr;
  EXPECT_TRUE(FAILED((*loader)->browser_version(nullptr, &version)));
  EXPECT_EQ(version, nullptr);
  // Loaded from its copy, not from beside the program.
  wchar_t path[MAX_PATH] = {};
  const HMODULE module = GetModuleHandleW(L"WebView2Loader.dll");
  ASSERT_NE(module, nullptr);
  GetModuleFileNameW(module, path, MAX_PATH);
  EXPECT_NE(std::wstring(path).find(L"\\Norva\\WebView2Loader\\"), std::wstring::npos)
      << FromUtf16(path);
}

}  // namespace
}  // namespace norva::platform::win32

# The WebView2 SDK for the Windows build: NORVA_WEBVIEW2_SDK is the package's native folder
# that scripts/webview2-sdk printed (include/WebView2.h, x64/WebView2Loader.dll). With it,
# the target norva_webview2_sdk carries the header and the SDK's version, and
# NORVA_WEBVIEW2_LOADER names the loader DLL that Norva.exe carries inside itself. Without
# it, NORVA_WEBVIEW2 is OFF and the build has the native window only.
include_guard(GLOBAL)

set(NORVA_WEBVIEW2_SDK "" CACHE PATH "Native folder of the Microsoft.Web.WebView2 package")
set(NORVA_WEBVIEW2 OFF)
if(NORVA_WEBVIEW2_SDK AND EXISTS "${NORVA_WEBVIEW2_SDK}/include/WebView2.h"
   AND EXISTS "${NORVA_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
  set(NORVA_WEBVIEW2 ON)
endif()

if(NOT NORVA_WEBVIEW2)
  message(NOTICE "No WebView2 SDK (NORVA_WEBVIEW2_SDK=\"${NORVA_WEBVIEW2_SDK}\"): "
                 "Norva.exe is built with the native window only")
  return()
endif()

# .../microsoft.web.webview2/VERSION/build/native
get_filename_component(_norva_webview2_package "${NORVA_WEBVIEW2_SDK}/../.." ABSOLUTE)
get_filename_component(NORVA_WEBVIEW2_VERSION "${_norva_webview2_package}" NAME)
set(NORVA_WEBVIEW2_LOADER "${NORVA_WEBVIEW2_SDK}/x64/WebView2Loader.dll")

add_library(norva_webview2_sdk INTERFACE)
# The SDK's header as a system header (its MSVC pragmas are not ours to warn about), with
# the few fixes that MinGW-w64 needs for it in front.
target_include_directories(norva_webview2_sdk SYSTEM INTERFACE
  ${PROJECT_SOURCE_DIR}/platform/win32/sdk_compat "${NORVA_WEBVIEW2_SDK}/include")
target_compile_definitions(norva_webview2_sdk INTERFACE
  NORVA_WEBVIEW2_VERSION="${NORVA_WEBVIEW2_VERSION}")

# Third-party libraries. Linux uses Debian's packages; the Windows build uses the static
# MinGW builds made by scripts/windows-deps (see cmake/windows-deps.cmake). Either way the
# code links the same target names.

find_package(Threads REQUIRED)

if(WIN32)
  include(windows-deps)
  include(webview2)
  add_library(norva_fmt INTERFACE)
  target_link_libraries(norva_fmt INTERFACE fmt::fmt-header-only)
  add_library(norva_zstd INTERFACE)
  target_link_libraries(norva_zstd INTERFACE zstd::libzstd_static)
else()
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(zstd REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(fmt REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)

  add_library(norva_fmt INTERFACE)
  target_link_libraries(norva_fmt INTERFACE fmt::fmt)
  add_library(norva_zstd INTERFACE)
  target_link_libraries(norva_zstd INTERFACE zstd::libzstd_shared)
  add_library(asio INTERFACE)
  target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(asio INTERFACE Threads::Threads)
endif()

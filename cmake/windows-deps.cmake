# Imported targets for the Windows build, under the names that the Linux build uses:
# ZLIB::ZLIB, OpenSSL::SSL, OpenSSL::Crypto, CURL::libcurl, zstd::libzstd_static (and
# zstd::libzstd), httplib::httplib, nlohmann_json::nlohmann_json, fmt::fmt-header-only
# and asio. Needs the toolchain in mingw-w64.cmake, whose NORVA_MINGW_PREFIX is the
# folder that scripts/windows-deps printed. All of them are static: the Windows system
# libraries they need come with them.
include_guard(GLOBAL)

if(NOT NORVA_MINGW_PREFIX OR NOT EXISTS "${NORVA_MINGW_PREFIX}/.complete")
  message(FATAL_ERROR "NORVA_MINGW_PREFIX (\"${NORVA_MINGW_PREFIX}\") is not a folder "
                      "that scripts/windows-deps built")
endif()

# zlib from the MinGW-w64 sysroot, the others from the prefix; the libraries' own CMake
# files where they install one (libcurl, libzstd, cpp-httplib), CMake's modules otherwise.
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
# CryptGenRandom, the registry and the service check in libcrypto.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32 user32)
find_package(CURL CONFIG REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(httplib CONFIG REQUIRED)

if(NOT TARGET zstd::libzstd)
  add_library(zstd::libzstd INTERFACE IMPORTED)
  target_link_libraries(zstd::libzstd INTERFACE zstd::libzstd_static)
endif()

# Header-only libraries, copied from the host's packages into the prefix (the host's
# /usr/include holds Linux headers too, which must stay out of a Windows build).
set(_norva_mingw_include "${NORVA_MINGW_PREFIX}/include")
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${_norva_mingw_include})
endif()
if(NOT TARGET fmt::fmt-header-only)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  target_include_directories(fmt::fmt-header-only INTERFACE ${_norva_mingw_include})
  target_compile_definitions(fmt::fmt-header-only INTERFACE FMT_HEADER_ONLY=1)
endif()
if(NOT TARGET asio)
  add_library(asio INTERFACE IMPORTED)
  target_include_directories(asio INTERFACE ${_norva_mingw_include})
  # As on Linux: standalone, without the deprecated interfaces.
  target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(asio INTERFACE ws2_32 mswsock)
endif()

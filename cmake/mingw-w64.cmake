# Cross-compiles for 64-bit Windows with MinGW-w64 (posix thread model) against the
# static libraries that scripts/windows-deps builds:
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DNORVA_MINGW_PREFIX="$(scripts/windows-deps | tail -n 1)"
#
# Programs link the C and C++ runtimes and winpthread statically, so they need no DLL
# beyond the system's. Test programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
# cmake/windows-deps.cmake defines the imported targets.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NORVA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${NORVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVA_MINGW_TRIPLE}-windres)
# The "-posix" suffix keeps CMake from deriving the binutils' names from the compiler's.
foreach(tool AR RANLIB NM OBJCOPY OBJDUMP STRIP DLLTOOL)
  string(TOLOWER ${tool} tool_name)
  find_program(CMAKE_${tool} ${NORVA_MINGW_TRIPLE}-${tool_name} REQUIRED)
endforeach()

# The prefix comes from the command line, or from the environment (try_compile projects
# and scripts that export it).
if(NOT NORVA_MINGW_PREFIX AND DEFINED ENV{NORVA_MINGW_PREFIX})
  set(NORVA_MINGW_PREFIX "$ENV{NORVA_MINGW_PREFIX}")
endif()
if(NOT NORVA_MINGW_PREFIX)
  message(FATAL_ERROR "Set NORVA_MINGW_PREFIX to the folder that scripts/windows-deps prints")
endif()
set(NORVA_MINGW_PREFIX "${NORVA_MINGW_PREFIX}" CACHE PATH "Prefix of the MinGW-w64 libraries")
set(ENV{NORVA_MINGW_PREFIX} "${NORVA_MINGW_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVA_MINGW_PREFIX)

# Libraries, headers and packages only from the prefix and the MinGW-w64 sysroot (zlib,
# Win32 import libraries); programs from the host.
set(CMAKE_FIND_ROOT_PATH "${NORVA_MINGW_PREFIX}" /usr/${NORVA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot has zlib both as a DLL import library and as an archive: take the archive.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
# Keep pkg-config, if anything asks it, away from the host's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR}
    "${NORVA_MINGW_PREFIX}/lib/pkgconfig:/usr/${NORVA_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The prefix's headers (Asio's, for one) name their files in messages: not the builder's
# home folder.
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${NORVA_MINGW_PREFIX}=mingw-deps")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${NORVA_MINGW_PREFIX}=mingw-deps")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# scripts/wine-env runs the program in the Wine environment that the caller prepared
# (sourced), or prepares a temporary one for this run alone.
get_filename_component(_norva_wine_env "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-env" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_norva_wine_env};wine")

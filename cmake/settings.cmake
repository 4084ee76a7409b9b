# Build settings: fixed into the executables when they are built. The generated header
# carries them to the code; the build record carries them inside every launcher
# executable, where another program can read them back.

set(NORVA_GAME_TLS_NAME "" CACHE STRING "Game TLS identity; empty means plain forwarding")
set(NORVA_LOCAL_TEST "0" CACHE STRING "Local-test switch; active only when exactly 1")
option(NORVA_PUBLIC "Public build: the network mode file says live" ON)
set(NORVA_DEFAULT_SERVER "127.0.0.1" CACHE STRING "Game server host used when server.txt names none")
set(NORVA_RELEASE_PUBKEY "" CACHE STRING "Release-signing Ed25519 public key, 64 hex characters")
set(NORVA_SIGNING_LABEL "norva-latest-v2" CACHE STRING "Signing context label, exactly 15 ASCII bytes")
set(NORVA_PLAYER_PORTS "30001;30102;30104;30106" CACHE STRING "Player ports forwarded to the game server")
set(NORVA_CLIENTS "Norva-Main.exe" CACHE STRING "Process names that count as an open game client")
option(NORVA_TEST_HOOKS "Test build: the launcher takes player ports and client names from NORVA_TEST_PORTS and NORVA_TEST_CLIENTS" OFF)
set(NORVA_WEBVIEW2_URL "http://127.0.0.1:9/webview2-bootstrapper.exe"
    CACHE STRING "Download address of the web view runtime's installer")

if(NOT NORVA_RELEASE_PUBKEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "NORVA_RELEASE_PUBKEY must be the release key's public half in hex "
                      "(scripts/build makes a development key when none is given)")
endif()
string(LENGTH "${NORVA_SIGNING_LABEL}" _label_length)
if(NOT _label_length EQUAL 15 OR NOT NORVA_SIGNING_LABEL MATCHES "^[ -~]+$")
  message(FATAL_ERROR "NORVA_SIGNING_LABEL must be exactly 15 printable ASCII bytes, "
                      "not \"${NORVA_SIGNING_LABEL}\"")
endif()
if(NOT NORVA_PLAYER_PORTS MATCHES "^[0-9]+(;[0-9]+)*$")
  message(FATAL_ERROR "NORVA_PLAYER_PORTS must be a list of port numbers")
endif()

# A C string literal of a setting's value.
string(ASCII 127 _norva_del)
function(norva_c_literal out value)
  foreach(bad "\n" "\r" "${_norva_del}")
    string(FIND "${value}" "${bad}" _at)
    if(NOT _at EQUAL -1)
      message(FATAL_ERROR "build settings cannot hold line breaks or DEL: \"${value}\"")
    endif()
  endforeach()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

if(NORVA_TEST_HOOKS)
  set(NORVA_TEST_HOOKS_CPP "true")
else()
  set(NORVA_TEST_HOOKS_CPP "false")
endif()

if(NORVA_PUBLIC)
  set(NORVA_PUBLIC_TEXT "1")
  set(NORVA_PUBLIC_CPP "true")
else()
  set(NORVA_PUBLIC_TEXT "0")
  set(NORVA_PUBLIC_CPP "false")
endif()

# The build record's lines and the settings' C literals (NORVA_LIT_<key>), for a build whose
# game TLS identity is `tls_name` and whose other settings are this build's.
macro(norva_record_settings tls_name)
  set(_record_lines "")
  foreach(name NORVA_GAME_TLS_NAME NORVA_LOCAL_TEST NORVA_PUBLIC_TEXT NORVA_DEFAULT_SERVER
               NORVA_RELEASE_PUBKEY NORVA_SIGNING_LABEL NORVA_PLAYER_PORTS NORVA_CLIENTS)
    set(key "${name}")
    if(name STREQUAL "NORVA_PUBLIC_TEXT")
      set(key "NORVA_PUBLIC")
    endif()
    string(REPLACE ";" "," value "${${name}}")
    if(name STREQUAL "NORVA_GAME_TLS_NAME")
      set(value "${tls_name}")
    endif()
    norva_c_literal(literal "${key}=${value}")
    string(REGEX REPLACE "\"$" "\\\\n\"" literal "${literal}")
    string(APPEND _record_lines "    ${literal}\n")
    norva_c_literal(NORVA_LIT_${key} "${value}")
  endforeach()
  set(NORVA_BUILD_RECORD_LINES "${_record_lines}")
endmacro()
norva_record_settings("${NORVA_GAME_TLS_NAME}")

string(REPLACE ";" ", " NORVA_PLAYER_PORTS_CPP "${NORVA_PLAYER_PORTS}")
set(NORVA_CLIENTS_CPP "")
foreach(client ${NORVA_CLIENTS})
  norva_c_literal(literal "${client}")
  list(APPEND NORVA_CLIENTS_CPP "${literal}")
endforeach()
string(REPLACE ";" ", " NORVA_CLIENTS_CPP "${NORVA_CLIENTS_CPP}")
norva_c_literal(NORVA_LIT_WEBVIEW2_URL "${NORVA_WEBVIEW2_URL}")

set(NORVA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${NORVA_GENERATED_DIR}/norva/build_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_record.cpp.in
               ${NORVA_GENERATED_DIR}/norva/build_record.cpp @ONLY)

add_library(norva_build_settings INTERFACE)
target_include_directories(norva_build_settings INTERFACE ${NORVA_GENERATED_DIR})

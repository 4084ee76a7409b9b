// Crash reports: when a run ends with an error, one report to the patch server with the
// error and what the game left behind in the last minutes (the tail of its system error
// log, its newest log and its newest crash dump), size-limited. Sent once, fire-and-forget;
// nothing is kept for a later retry.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "base/time.h"

namespace norva::launcher {

struct optiuniRaportCadere {
  // Deadline of the whole exchange with the server.
  std::chrono::milliseconds termenRaportCadere{std::chrono::seconds(6)};
  // How old the game's syserr.txt may be to count.
  std::chrono::seconds vechimeSyserr{std::chrono::seconds(600)};
  // How old the files of data/logs may be to count.
  std::chrono::seconds vechimeJurnale{std::chrono::seconds(300)};
  // The build's default public server address, for a game folder without server.txt.
  std::string serverPublicImplicit{};
};

inline constexpr std::size_t kMaxSyserr = 64 * 1024;               // tail of syserr.txt
inline constexpr std::size_t kMaxJurnal = 256 * 1024;              // head of the newest log
inline constexpr std::size_t kMaxDump = 16 * 1024 * 1024;          // head of the newest dump
inline constexpr std::size_t kMaxDumpComprimat = 2 * 1024 * 1024;  // its gzip, else left out

// The body of POST crash, encoded with its keys in this order, the fields after `error`
// left out when empty, and every byte that is not UTF-8 replaced by U+FFFD.
struct crashUploadPayload {
  std::string host;  // the computer's host name, empty when unknown
  std::string launcher;
  std::string version;  // the version recorded in the game folder's state
  std::string error;
  std::string syserr;
  std::string crash_txt_name;
  std::string crash_txt;
  std::string dmp_name;
  std::string dmp_gz_b64;  // the dump's head, gzip (default level), then Base64
};

// Sends the report for `err` to the patch server of this game folder (server.txt or
// o.serverPublicImplicit, through adresaPatch). Returns when the attempt is over, after at
// most o.termenRaportCadere of network time; nothing happens without an error.
void trimiteRaportCadere(const Path& folder, const Error& err, const optiuniRaportCadere& o);
// The same with an explicit base address; nothing happens when it is empty.
void trimiteRaportCadereURL(std::string_view baza, const Path& folder, const Error& err,
                            const optiuniRaportCadere& o = {});

// The report for `err`; every age is measured back from `now`.
crashUploadPayload construiesteRaportCadere(const Path& folder, const Error& err,
                                            WallClock::time_point now = WallClock::now(),
                                            const optiuniRaportCadere& o = {});

// The last `maxBytes` bytes of a recent regular file (modified at most `maxAge` before
// `now`, or later); nullopt when it is missing, old, not a regular file, unreadable or
// empty. Only the returned bytes are read.
std::optional<std::string> readTailRecent(const Path& path, std::size_t maxBytes,
                                          WallClock::time_point now, std::chrono::seconds maxAge);

struct fisierRecent {
  std::string name;   // file name without folder
  std::string bytes;  // its first maxBytes bytes
};
// Of the recent regular files in `dir` whose extension (from the last ".") equals `ext`
// ignoring case, the one modified last, the first in name order among equal times.
// nullopt when there is none, or when that one is unreadable or empty (no other is tried).
// Only the returned bytes are read.
std::optional<fisierRecent> newestRecentFile(const Path& dir, std::string_view ext,
                                             std::size_t maxBytes, WallClock::time_point now,
                                             std::chrono::seconds maxAge);

}  // namespace norva::launcher

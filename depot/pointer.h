// The signed release pointer (latest.json) and the launcher's own copy of the installed
// manifest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <norva/build_settings.h>

#include "base/error.h"
#include "base/files.h"
#include "depot/http.h"
#include "depot/manifest.h"

namespace norva::depot {

// The signing context label that starts every signed message.
inline constexpr std::string_view kSigningLabel = build::kSigningLabel;

// Verifies the signature over label + `signed` before reading anything of the payload.
Expected<Latest> VerifyLatest(std::string_view raw, std::string_view pub,
                              std::string_view label = kSigningLabel);
// Fetches and verifies latest.json; a signature mismatch becomes ErrNotSigned.
Expected<Latest> FetchLatest(const Ctx& ctx, Fetcher& f, std::string_view pub,
                             std::string_view label = kSigningLabel);

// The launcher's copy of the installed manifest, relative to the game folder: the stored
// bytes exactly as the server sent them.
inline constexpr std::string_view kManifestCopyPath = ".norva/manifest.json.gz";

// The bytes of that copy, when it can be read and is no larger than any manifest the server
// may send; a larger one is no copy of ours and is not read.
std::optional<std::string> ReadManifestCopy(const Path& dir);

struct LocalCopy {
  Manifest manifest;
  std::string raw;
  bool fromCopy = false;  // read from the folder's copy, not received from the server
};
// The copy in .norva/manifest.json.gz when it is exactly the manifest `l` names; never
// an error.
std::optional<LocalCopy> LocalManifest(const Path& dir, const Latest& l);
// The manifest `l` names, fetched through `f` and proved against `l` (a fetcher of several
// sources takes it from another one when a body fails that proof).
Expected<LocalCopy> FetchManifest(const Ctx& ctx, Fetcher& f, const Latest& l);

}  // namespace norva::depot

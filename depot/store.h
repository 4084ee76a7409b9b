// Chunk objects on the patch server: where each lies and how it is turned back into the
// chunk's bytes, proved against its hash.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "depot/manifest.h"

namespace norva::depot {

// "chunks/" + the first two characters of the ID + "/" + the ID.
std::string ChunkPath(std::string_view id);

// Decodes a stored Zstandard object (one frame or several) into exactly `c.Size` bytes
// whose SHA-256 is `c.ID`; more than 4 MiB of output is an error. At most four decodings
// run at once in the process.
Expected<std::string> Decompress(std::string_view stored, const Chunk& c);

}  // namespace norva::depot

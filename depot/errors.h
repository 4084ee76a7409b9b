// The error values that callers of the engine tell apart, recognised by identity also
// when wrapped.
#pragma once

#include "base/error.h"

namespace norva::depot {

extern const Error ErrNotSigned;     // "the release is not signed with the Norva key"
extern const Error ErrBadSignature;  // "signature does not match"
extern const Error ErrNotFound;      // "not found"
extern const Error ErrChunkHash;     // "content does not match its hash"

}  // namespace norva::depot

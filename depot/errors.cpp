#include "depot/errors.h"

namespace norva::depot {

const Error ErrNotSigned = Error::New("the release is not signed with the Norva key");
const Error ErrBadSignature = Error::New("signature does not match");
const Error ErrNotFound = Error::New("not found");
const Error ErrChunkHash = Error::New("content does not match its hash");

}  // namespace norva::depot

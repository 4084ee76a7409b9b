// A Fetcher that reads a store folder directly, for the engine's tests about the game
// folder rather than the transport: what HTTP would serve from the folder, without a
// server. A missing file is ErrNotFound, as a 404 is.
#pragma once

#include <string>
#include <string_view>

#include "base/files.h"
#include "depot/errors.h"
#include "depot/http.h"

namespace norva::depot::testing {

class FolderFetcher : public Fetcher {
 public:
  explicit FolderFetcher(Path root) : root_(std::move(root)) {}

  Expected<std::string> Get(const Ctx& ctx, std::string_view rel) override {
    NORVA_CHECK(ctx->Err());
    auto body = ReadFile(root_ / PathFromUtf8(rel));
    if (!body && Is(body.error(), ErrNotExist)) {
      return std::unexpected(Wrapf(ErrNotFound, "{}", rel));
    }
    return body;
  }

 private:
  Path root_;
};

}  // namespace norva::depot::testing

// The development patch server on 127.0.0.1 for tests: an empty store, the status read
// from a file the test writes, and the reports it receives kept in a temporary folder.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"
#include "tools/patch_server.h"

namespace norva::launcher {

class LocalPatchServer {
 public:
  LocalPatchServer() {
    tools::PatchServerOptions options;
    options.store = dir_.path() / "store";
    options.status = status_file();
    options.reports = dir_.path() / "reports";
    EXPECT_FALSE(MakeDirs(options.store));
    server_ = tools::PatchServer::Start(options).value();  // a failure throws: the test fails
  }

  std::string base() const { return server_->BaseURL(); }
  Path status_file() const { return dir_.path() / "status.json"; }

  // The bodies stored from POST report or POST crash (`kind`), one compact line each.
  std::vector<std::string> stored(std::string_view kind) const {
    auto text = ReadFile(dir_.path() / "reports" / (std::string(kind) + ".jsonl"));
    std::vector<std::string> lines;
    std::istringstream in(text.value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir dir_;
  std::unique_ptr<tools::PatchServer> server_;
};

}  // namespace norva::launcher

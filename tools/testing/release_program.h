// The norva-release program run from a test as a release producer runs it from a shell.
#pragma once

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/files.h"

namespace norva::tools::testing {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs `program` with `args` (shell words, quoted by the caller), its output kept in files
// of the scratch folder `dir`.
inline Outcome RunRelease(const std::string& program, const Path& dir, const std::string& args) {
  const Path out = dir / "stdout", err = dir / "stderr";
  const std::string command =
      fmt::format("'{}' {} >'{}' 2>'{}'", program, args, PathToUtf8(out), PathToUtf8(err));
  const int status = std::system(command.c_str());
  return {WEXITSTATUS(status), ReadFile(out).value_or(""), ReadFile(err).value_or("")};
}

}  // namespace norva::tools::testing

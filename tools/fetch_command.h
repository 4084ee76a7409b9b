// `norva-release fetch`: the update engine without the launcher. It brings a folder to the
// release that a patch server publishes, for operators and for black-box tests.
#pragma once

#include <string>
#include <vector>

namespace norva::tools {

// fetch --base URL --pub HEX [--label L] --dir DIR [--full-verify] [--parallel N]
// Progress goes to standard error, the run's result as one JSON object to standard
// output. Returns the exit status: 0 on success, 1 on failure, 2 on a usage error.
int FetchCommand(const std::vector<std::string>& args);

}  // namespace norva::tools

// norva-patch-server: serves a release store and the report endpoints on a loopback
// address for development and tests, until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/command_line.h"
#include "depot/patch_server.h"
#include "tools/patch_server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
  stopRequested = 1;
}

int Usage() {
  std::fputs(
      "usage: norva-patch-server --store STORE [--listen 127.0.0.1:PORT] [--status FILE]\n"
      "                          [--reports DIR]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  norva::tools::PatchServerOptions options;
  options.listen = fmt::format("127.0.0.1:{}", norva::depot::kPatchPort);
  const std::vector<std::string> args = norva::CommandLineArguments(argc, argv);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 == args.size()) return Usage();
    const std::string_view flag = args[i];
    const std::string value(args[++i]);
    if (flag == "--store") {
      options.store = norva::PathFromUtf8(value);
    } else if (flag == "--listen") {
      options.listen = value;
    } else if (flag == "--status") {
      options.status = norva::PathFromUtf8(value);
    } else if (flag == "--reports") {
      options.reports = norva::PathFromUtf8(value);
    } else {
      return Usage();
    }
  }
  if (options.store.empty()) return Usage();

  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  auto server = norva::tools::PatchServer::Start(options);
  if (!server) {
    fmt::print(stderr, "norva-patch-server: {}\n", server.error().Message());
    return 1;
  }
  fmt::print("norva-patch-server: serving {} at {}\n", norva::PathToUtf8(options.store),
             (*server)->BaseURL());
  std::fflush(stdout);
  // A signal handler may only set a flag; the main thread looks at it a few times a second.
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (*server)->Stop();
  fmt::print("norva-patch-server: stopped\n");
  return 0;
}

// norva-ui-serve [FOLDER]: serves the page through the launcher's own local UI server, for
// the page tests: the embedded page, or the page staged in FOLDER. Prints the page address
// on its first line and serves until it is stopped.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "base/files.h"
#include "launcher/ui_module/ui_server.h"

namespace {

// Loads every file below `root`; the strings outlive the server (the process).
std::map<std::string, std::string_view> loadTree(const std::filesystem::path& root) {
  static std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    auto data = norva::ReadFile(entry.path());
    if (!data) continue;
    contents[norva::PathToUtf8(entry.path().lexically_relative(root).generic_u8string())] =
        std::move(*data);
  }
  std::map<std::string, std::string_view> tree;
  for (const auto& [path, data] : contents) tree.emplace(path, data);
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  auto url =
      argc > 1 ? norva::launcher::servesteUI(loadTree(argv[1])) : norva::launcher::servesteUI();
  if (!url) {
    std::fprintf(stderr, "norva-ui-serve: %s\n", url.error().Message().c_str());
    return 1;
  }
  std::printf("%s\n", url->c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

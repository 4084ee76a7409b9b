// norva-release: the release producer's tool.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/build_record.h"

namespace {

int Usage() {
  std::fputs(
      "usage: norva-release build-record FILE\n",
      stderr);
  return 2;
}

int BuildRecordCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  auto record = norva::ReadBuildRecord(norva::PathFromUtf8(args[0]));
  if (!record) {
    fmt::print(stderr, "norva-release: {}\n", record.error().message());
    return 1;
  }
  for (const auto& [key, value] : *record) fmt::print("{}={}\n", key, value);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build-record") return BuildRecordCommand(args);
  return Usage();
}

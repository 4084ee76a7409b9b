// What every fuzz target shares: the entry point libFuzzer calls, and a check that aborts
// with a message, so that a broken rule is a crash the fuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define NORVA_FUZZ_TARGET(data, size) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)

namespace norva::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void Broken(const char* rule) {
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}

}  // namespace norva::fuzz

#define NORVA_FUZZ_REQUIRE(cond)               \
  do {                                         \
    if (!(cond)) ::norva::fuzz::Broken(#cond); \
  } while (0)

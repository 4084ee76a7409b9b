// GCC instruments every edge with a call to __sanitizer_cov_trace_pc, which libFuzzer
// (since version 11) only answers with "no longer supported"; the build renames libFuzzer's
// own function away, and this one turns each calling site into one of 64 Ki 8-bit counters
// that libFuzzer reads as its coverage.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);

namespace {
constexpr std::size_t kCounters = 1 << 16;
std::uint8_t counters[kCounters];
// One (pc, flags) pair per counter, as libFuzzer expects beside its counters.
std::uintptr_t pcs[2 * kCounters];

[[gnu::constructor]] void registerCounters() {
  for (std::size_t i = 0; i < kCounters; ++i) pcs[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
  __sanitizer_cov_pcs_init(pcs, pcs + 2 * kCounters);
}
}  // namespace

extern "C" {
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined]] void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
}
// GCC also traces floating-point comparisons, which libFuzzer has no use for.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}
}

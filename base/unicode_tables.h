// Tables generated at build time from the Unicode Character Database.
#pragma once

#include <cstddef>

namespace norva::unicode_tables {

struct CodeMapping {
  char32_t from, to;
};
struct CodeRange {
  char32_t first, last;
};

// Sorted by `from`.
extern const CodeMapping kLowerCase[];
extern const std::size_t kLowerCaseCount;
extern const CodeMapping kUpperCase[];
extern const std::size_t kUpperCaseCount;
// Sorted, disjoint.
extern const CodeRange kPrintable[];
extern const std::size_t kPrintableCount;

}  // namespace norva::unicode_tables

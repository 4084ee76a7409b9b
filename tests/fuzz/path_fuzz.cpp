// The clean-relative-path rule against an independent model of it, written from the rule
// itself: lexical cleaning must give the path back, and no element may be ".." at the start.
#include <string>
#include <vector>

#include "depot/manifest.h"
#include "tests/fuzz/fuzz.h"

using namespace norva;

namespace {
// Lexical cleaning with "/" as separator, for a relative path.
std::string clean(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == p.npos) end = p.size();
    const std::string_view e = p.substr(start, end - start);
    if (e == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else {
        out.push_back(e);
      }
    } else if (!e.empty() && e != ".") {
      out.push_back(e);
    }
    start = end + 1;
  }
  std::string s;
  for (std::string_view e : out) s += (s.empty() ? "" : "/") + std::string(e);
  return s.empty() ? "." : s;
}

bool model(std::string_view p) {
  if (p.empty() || p.find_first_of(std::string_view("\\:\0", 3)) != p.npos) return false;
  if (p.front() == '/') return false;
  if (clean(p) != p) return false;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == p.npos) end = p.size();
    const std::string_view e = p.substr(start, end - start);
    if (e.empty() || e == "." || e == "..") return false;
    start = end + 1;
  }
  return true;
}
}  // namespace

NORVA_FUZZ_TARGET(data, size) {
  const std::string_view p = fuzz::Text(data, size);
  NORVA_FUZZ_REQUIRE(!depot::CheckRel(p) == model(p));
  return 0;
}

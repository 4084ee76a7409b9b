#include "base/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace norva {
namespace {

// Handles are small integers, 0 is none, and every close is written down.
std::vector<int> closed;
struct CountedTraits {
  static constexpr int None() noexcept { return 0; }
  static void Close(int handle) noexcept { closed.push_back(handle); }
};
using Counted = UniqueHandle<CountedTraits>;

TEST(UniqueHandle, ClosesEachHandleExactlyOnceWhateverMovesItMade) {
  closed.clear();
  {
    Counted a(1), b(2);
    Counted c(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(c.get(), 1);
    b = std::move(c);  // 2 closes here, 1 moves into b
    EXPECT_EQ(closed, std::vector<int>{2});
    Counted& same = b;
    b = std::move(same);  // moving into itself keeps the handle open
    EXPECT_EQ(b.get(), 1);
    b.reset(3);
    EXPECT_EQ(closed, (std::vector<int>{2, 1}));
    const int given = b.release();
    EXPECT_EQ(given, 3);
    EXPECT_FALSE(b);
    Counted d(4);
  }
  EXPECT_EQ(closed, (std::vector<int>{2, 1, 4}));  // 3 was given up, none was never closed
}

}  // namespace
}  // namespace norva

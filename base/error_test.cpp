#include "base/error.h"

#include <gtest/gtest.h>

namespace norva {
namespace {

const Error kSentinel = Error::New("not found");

TEST(Error, EmptyMeansSuccess) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Message(), "");
  EXPECT_TRUE(Is(none, Error()));
}

TEST(Error, IdentitySurvivesAnyDepthOfWrapping) {
  Error wrapped = Wrapf(Wrapf(Wrapf(kSentinel, "{}", "a.bin"), "chunk {}", 7), "download");
  EXPECT_EQ(wrapped.Message(), "download: chunk 7: a.bin: not found");
  EXPECT_TRUE(Is(wrapped, kSentinel));
  // Same text, other value: not the sentinel.
  EXPECT_FALSE(Is(Error::New("not found"), kSentinel));
  EXPECT_FALSE(Is(kSentinel, wrapped));
}

Expected<int> half(int v) {
  if (v % 2) return std::unexpected(Errorf("{} is odd", v));
  return v / 2;
}

Expected<int> quarter(int v) {
  int h = NORVA_TRY(half(v));
  return NORVA_TRY(half(h));
}

Error checkQuarter(int v) {
  NORVA_TRY(quarter(v));
  return {};
}

TEST(Error, TryReturnsEarlyFromBothKindsOfFunction) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().Message(), "3 is odd");
  EXPECT_FALSE(checkQuarter(4));
  EXPECT_EQ(checkQuarter(2).Message(), "1 is odd");
}

}  // namespace
}  // namespace norva

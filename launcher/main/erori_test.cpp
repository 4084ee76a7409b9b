/*
 * Checks what the player reads: a deadline is recognised through two wraps, other texts go by
 * length and last separator.
 */
#include "launcher/main/erori.h"

#include <gtest/gtest.h>

#include "base/context.h"

namespace norva::launcher {
namespace {

TEST(ScurtEroare, DeadlinesAndTheSeventyByteRule) {
  EXPECT_EQ(scurtEroare(Wrapf(Wrapf(ErrDeadlineExceeded, "GET x"), "latest.json")),
            "the server did not answer in time");
  const std::string seventy(70, 'a');
  EXPECT_EQ(scurtEroare(Error::New(seventy)), seventy);
  // 20 + 50 + 15 = 85 bytes, over the limit; the cut falls after the last separator, not the
  // first.
  const std::string longer = "nu pot porni jocul: " + std::string(50, 'b') + ": access denied";
  EXPECT_EQ(scurtEroare(Error::New(longer)), "access denied");
  const std::string no_separator(71, 'c');
  EXPECT_EQ(scurtEroare(Error::New(no_separator)), no_separator);
  EXPECT_EQ(scurtEroare(Error::New("short: text")), "short: text");
}

}  // namespace
}  // namespace norva::launcher

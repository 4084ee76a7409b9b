#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace norva {
namespace {

TEST(Context, CancelReachesChildrenWithItsReason) {
  const Error reason = Error::New("window closed");
  Ctx parent = WithCancel(Background());
  Ctx child = WithCancel(parent);
  Ctx grandchild = WithTimeout(child, 1h);
  EXPECT_FALSE(grandchild->done());
  parent->cancel(reason);
  EXPECT_TRUE(Is(grandchild->err(), reason));
  EXPECT_TRUE(child->done());
  // A child's cancellation does not travel up.
  Ctx other = WithCancel(Background());
  WithCancel(other)->cancel();
  EXPECT_FALSE(other->done());
}

TEST(Context, DeadlineIsRecognisableThroughWrapping) {
  Ctx ctx = WithTimeout(Background(), 20ms);
  EXPECT_TRUE(Is(ctx->wait(), ErrDeadlineExceeded));
  EXPECT_TRUE(Is(Wrapf(ctx->err(), "latest.json"), ErrDeadlineExceeded));
  // The child of an expired parent is expired too, whatever its own deadline.
  EXPECT_TRUE(Is(WithTimeout(ctx, 1h)->err(), ErrDeadlineExceeded));
}

TEST(Context, SleepWakesOnCancel) {
  Ctx ctx = WithCancel(Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx->cancel();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(Is(ctx->sleep(1h), ErrCanceled));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(WithCancel(Background())->sleep(1ms));
}

TEST(Context, OnCancelRunsOnceAndAtOnceWhenAlreadyDone) {
  Ctx ctx = WithCancel(Background());
  int calls = 0;
  ctx->on_cancel([&] { ++calls; });
  auto removed = ctx->on_cancel([&] { calls += 100; });
  ctx->remove_on_cancel(removed);
  ctx->cancel();
  ctx->cancel();
  EXPECT_EQ(calls, 1);
  ctx->on_cancel([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace norva

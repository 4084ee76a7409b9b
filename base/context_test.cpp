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
  EXPECT_FALSE(grandchild->Done());
  parent->Cancel(reason);
  EXPECT_TRUE(Is(grandchild->Err(), reason));
  EXPECT_TRUE(child->Done());
  // A child's cancellation does not travel up.
  Ctx other = WithCancel(Background());
  WithCancel(other)->Cancel();
  EXPECT_FALSE(other->Done());
}

TEST(Context, DeadlineIsRecognisableThroughWrapping) {
  Ctx ctx = WithTimeout(Background(), 20ms);
  EXPECT_TRUE(Is(ctx->Wait(), ErrDeadlineExceeded));
  EXPECT_TRUE(Is(Wrapf(ctx->Err(), "latest.json"), ErrDeadlineExceeded));
  // The child of an expired parent is expired too, whatever its own deadline.
  EXPECT_TRUE(Is(WithTimeout(ctx, 1h)->Err(), ErrDeadlineExceeded));
}

TEST(Context, SleepWakesOnCancel) {
  Ctx ctx = WithCancel(Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx->Cancel();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(Is(ctx->Sleep(1h), ErrCanceled));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(WithCancel(Background())->Sleep(1ms));
}

TEST(Context, OnCancelRunsOnceAndAtOnceWhenAlreadyDone) {
  Ctx ctx = WithCancel(Background());
  int calls = 0;
  ctx->OnCancel([&] { ++calls; });
  auto removed = ctx->OnCancel([&] { calls += 100; });
  ctx->RemoveOnCancel(removed);
  ctx->Cancel();
  ctx->Cancel();
  EXPECT_EQ(calls, 1);
  ctx->OnCancel([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace norva

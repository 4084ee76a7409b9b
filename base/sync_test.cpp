#include "base/sync.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace norva {
namespace {

TEST(Channel, HandOverWaitsForTheReceiver) {
  Channel<int> ch(0);
  std::atomic<bool> sent = false;
  std::jthread sender([&] {
    ch.Send(1);
    sent = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent);  // nobody took it yet
  EXPECT_FALSE(ch.TrySend(2));
  EXPECT_EQ(ch.Receive(), 1);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, CloseLetsReceiversDrainThenEnds) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3));  // full
  ch.Close();
  EXPECT_FALSE(ch.Send(4));
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), std::nullopt);
}

TEST(Channel, ManyProducersHandOverToManyConsumers) {
  Channel<int> ch(0);
  std::atomic<int> sum = 0;
  {
    std::vector<std::jthread> tasks;
    for (int c = 0; c < 4; ++c) {
      tasks.emplace_back([&] {
        while (auto v = ch.Receive()) sum += *v;
      });
    }
    for (int i = 1; i <= 1000; ++i) ch.Send(i);
    ch.Close();
  }
  EXPECT_EQ(sum, 500500);
}

TEST(Channel, ReceiveGivesUpWhenTheContextEnds) {
  Channel<int> ch(1);
  EXPECT_EQ(ch.Receive(WithTimeout(Background(), 10ms)), std::nullopt);
}

TEST(Semaphore, AcquireIsCancelledWithoutTakingASlot) {
  Semaphore sem(1);
  ASSERT_FALSE(sem.Acquire(Background()));
  Ctx ctx = WithCancel(Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx->Cancel();
  });
  EXPECT_TRUE(Is(sem.Acquire(ctx), ErrCanceled));
  sem.Release();
  EXPECT_FALSE(sem.Acquire(WithTimeout(Background(), 1s)));  // the one slot is free again
}

TEST(Timer, FiresOnceUnlessStopped) {
  std::atomic<int> fired = 0;
  {
    Channel<int> ran(1);
    Timer t(10ms, [&] {
      ++fired;
      ran.TrySend(1);
    });
    ASSERT_EQ(ran.Receive(WithTimeout(Background(), 30s)), 1) << "the timer never fired";
    EXPECT_FALSE(t.Stop());
  }
  Timer stopped(1h, [&] { ++fired; });
  EXPECT_TRUE(stopped.Stop());
  EXPECT_EQ(fired, 1);
}

TEST(WaitGroup, WaitsForAll) {
  WaitGroup wg;
  std::atomic<int> done = 0;
  for (int i = 0; i < 8; ++i) {
    wg.Add();
    Spawn([&] {
      ++done;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(done, 8);
}

TEST(TaskGroup, WaitAndTheDestructorReturnOnlyOnceEveryTaskEnded) {
  std::atomic<int> done = 0;
  Channel<bool> gate;  // closed once every task has been started
  {
    TaskGroup group;
    auto task = [&] {
      (void)gate.Receive();
      // Started by a task of the group: waited for as well.
      group.Spawn([&] { ++done; });
      ++done;
    };
    for (int i = 0; i < 8; ++i) group.Spawn(task);
    gate.Close();
    group.Wait();
    EXPECT_EQ(done, 16);
    // Reusable after a wait; the destructor waits for this one.
    group.Spawn([&] { ++done; });
  }
  EXPECT_EQ(done, 17);
}

}  // namespace
}  // namespace norva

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
    ch.send(1);
    sent = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent);  // nobody took it yet
  EXPECT_FALSE(ch.try_send(2));
  EXPECT_EQ(ch.receive(), 1);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, CloseLetsReceiversDrainThenEnds) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.try_send(1));
  EXPECT_TRUE(ch.try_send(2));
  EXPECT_FALSE(ch.try_send(3));  // full
  ch.close();
  EXPECT_FALSE(ch.send(4));
  EXPECT_EQ(ch.receive(), 1);
  EXPECT_EQ(ch.receive(), 2);
  EXPECT_EQ(ch.receive(), std::nullopt);
}

TEST(Channel, ManyProducersHandOverToManyConsumers) {
  Channel<int> ch(0);
  std::atomic<int> sum = 0;
  {
    std::vector<std::jthread> tasks;
    for (int c = 0; c < 4; ++c) {
      tasks.emplace_back([&] {
        while (auto v = ch.receive()) sum += *v;
      });
    }
    for (int i = 1; i <= 1000; ++i) ch.send(i);
    ch.close();
  }
  EXPECT_EQ(sum, 500500);
}

TEST(Channel, ReceiveGivesUpWhenTheContextEnds) {
  Channel<int> ch(1);
  EXPECT_EQ(ch.receive(WithTimeout(Background(), 10ms)), std::nullopt);
}

TEST(Semaphore, AcquireIsCancelledWithoutTakingASlot) {
  Semaphore sem(1);
  ASSERT_FALSE(sem.acquire(Background()));
  Ctx ctx = WithCancel(Background());
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx->cancel();
  });
  EXPECT_TRUE(Is(sem.acquire(ctx), ErrCanceled));
  sem.release();
  EXPECT_FALSE(sem.acquire(WithTimeout(Background(), 1s)));  // the one slot is free again
}

TEST(Timer, FiresOnceUnlessStopped) {
  std::atomic<int> fired = 0;
  {
    Channel<int> ran(1);
    Timer t(10ms, [&] {
      ++fired;
      ran.try_send(1);
    });
    ASSERT_EQ(ran.receive(WithTimeout(Background(), 30s)), 1) << "the timer never fired";
    EXPECT_FALSE(t.stop());
  }
  Timer stopped(1h, [&] { ++fired; });
  EXPECT_TRUE(stopped.stop());
  EXPECT_EQ(fired, 1);
}

TEST(WaitGroup, WaitsForAll) {
  WaitGroup wg;
  std::atomic<int> done = 0;
  for (int i = 0; i < 8; ++i) {
    wg.add();
    Spawn([&] {
      ++done;
      wg.done();
    });
  }
  wg.wait();
  EXPECT_EQ(done, 8);
}

TEST(TaskGroup, WaitAndTheDestructorReturnOnlyOnceEveryTaskEnded) {
  std::atomic<int> done = 0;
  Channel<bool> gate;  // closed once every task has been started
  {
    TaskGroup group;
    auto task = [&] {
      (void)gate.receive();
      // Started by a task of the group: waited for as well.
      group.spawn([&] { ++done; });
      ++done;
    };
    for (int i = 0; i < 8; ++i) group.spawn(task);
    gate.close();
    group.wait();
    EXPECT_EQ(done, 16);
    // Reusable after a wait; the destructor waits for this one.
    group.spawn([&] { ++done; });
  }
  EXPECT_EQ(done, 17);
}

}  // namespace
}  // namespace norva

#include "base/sync.h"

#include <utility>

namespace norva {

void Spawn(std::function<void()> fn) {
  std::thread(std::move(fn)).detach();
}

void AfterFunc(Clock::duration delay, std::function<void()> fn) {
  Spawn([delay, fn = std::move(fn)] {
    std::this_thread::sleep_for(delay);
    fn();
  });
}

void TaskGroup::Spawn(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  joinEndedLocked();
  const Tasks::iterator task = tasks_.emplace(tasks_.end());
  // The task books its end under the lock, so never before its entry holds it.
  *task = std::thread([this, task, fn = std::move(fn)]() mutable {
    // What `fn` holds goes with it, before the end is booked and the task may be joined.
    std::exchange(fn, nullptr)();
    std::lock_guard lock(mu_);
    ended_.push_back(task);
    cv_.notify_all();
  });
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return ended_.size() == tasks_.size(); });
  joinEndedLocked();
}

// An ended task only has its lock left to release: joining it waits for no more than that.
void TaskGroup::joinEndedLocked() {
  for (const Tasks::iterator task : ended_) {
    task->join();
    tasks_.erase(task);
  }
  ended_.clear();
}

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
}

void WaitGroup::Done() {
  std::lock_guard lock(mu_);
  if (--count_ <= 0) cv_.notify_all();
}

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ <= 0; });
}

Error Semaphore::Acquire(const Ctx& ctx) {
  auto wake = ctx->OnCancel([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  auto ready = [&] { return free_ > 0 || ctx->Done(); };
  if (auto deadline = ctx->Deadline()) {
    cv_.wait_until(lock, *deadline, ready);
  } else {
    cv_.wait(lock, ready);
  }
  Error err = ctx->Err();
  if (!err) {
    --free_;
  } else if (free_ > 0) {
    // This waiter may have been the one a release woke: pass the wake-up on.
    cv_.notify_one();
  }
  lock.unlock();
  ctx->RemoveOnCancel(wake);
  return err;
}

void Semaphore::Acquire() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return free_ > 0; });
  --free_;
}

void Semaphore::Release() {
  std::lock_guard lock(mu_);
  ++free_;
  cv_.notify_one();
}

Timer::Timer(Clock::duration delay, std::function<void()> fn) {
  const auto when = Clock::now() + delay;
  thread_ = std::thread([this, when, fn = std::move(fn)] {
    std::unique_lock lock(mu_);
    if (cv_.wait_until(lock, when, [&] { return stopped_; })) return;
    fired_ = true;
    lock.unlock();
    fn();
  });
}

bool Timer::Stop() {
  std::lock_guard lock(mu_);
  if (fired_ || stopped_) return false;
  stopped_ = true;
  cv_.notify_all();
  return true;
}

Timer::~Timer() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace norva

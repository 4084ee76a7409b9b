// The concurrency primitives the program uses: tasks, queues, a wait group, a cancellable
// semaphore and one-shot timers. Nothing else builds its own condition variables.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/context.h"

namespace norva {

// Starts `fn` on a task of its own that nobody joins, for a task meant to outlive its
// starter: one that ends by itself or with the process. Each call says why in one line; a
// task that must end first belongs to a TaskGroup, or is a std::jthread.
void Spawn(std::function<void()> fn);

// Runs `fn` once on a task of its own after `delay` (a timer that nobody stops or joins, as
// with Spawn).
void AfterFunc(Clock::duration delay, std::function<void()> fn);

// Tasks that their owner waits for: `Wait`, and the destructor, return once every task
// started through `Spawn` has ended, those that tasks of the group started included. Any
// task may spawn; a task of the group must not wait for it. Tasks that have ended are
// joined at the next `Spawn`, so a long-lived group holds only the running ones.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { Wait(); }

  void Spawn(std::function<void()> fn);
  void Wait();

 private:
  using Tasks = std::list<std::thread>;
  void joinEndedLocked();

  std::mutex mu_;
  std::condition_variable cv_;
  Tasks tasks_;                         // guarded by mu_
  std::vector<Tasks::iterator> ended_;  // tasks whose function returned, not yet joined
};

// A queue between tasks. Capacity 0 is a hand-over: `Send` returns only once a receiver
// has taken the value. After `Close`, sends fail and receivers drain what is left. Any
// number of tasks may send and receive at once.
template <typename T>
class Channel {
 public:
  explicit Channel(std::size_t capacity = 0) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Blocks until there is room (or, with capacity 0, until a receiver took the value).
  // False when the channel is or becomes closed before the value was accepted.
  bool Send(T value) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || items_.size() < capacity_ + waitingReceivers_; });
    if (closed_) return false;
    const std::uint64_t ticket = ++sent_;
    items_.push_back(std::move(value));
    cv_.notify_all();
    // A hand-over waits until a receiver took this value; after a close, receivers still
    // drain it, so it counts as delivered.
    if (capacity_ == 0) cv_.wait(lock, [&] { return taken_ >= ticket || closed_; });
    return true;
  }

  // Never blocks: false when the queue is full, closed, or (capacity 0) nobody waits.
  bool TrySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_ + waitingReceivers_) return false;
    ++sent_;
    items_.push_back(std::move(value));
    cv_.notify_all();
    return true;
  }

  // Blocks until a value arrives; nullopt once closed and empty.
  std::optional<T> Receive() { return receiveUntil(nullptr); }

  // As `Receive`, but gives up with nullopt when `ctx` ends.
  std::optional<T> Receive(const Ctx& ctx) { return receiveUntil(ctx.get()); }

  std::optional<T> TryReceive() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    return takeLocked();
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::optional<T> takeLocked() {
    T value = std::move(items_.front());
    items_.pop_front();
    ++taken_;
    cv_.notify_all();
    return value;
  }

  std::optional<T> receiveUntil(Context* ctx) {
    Context::CallbackId wake = 0;
    if (ctx) {
      wake = ctx->OnCancel([this] {
        std::lock_guard lock(mu_);
        cv_.notify_all();
      });
    }
    std::unique_lock lock(mu_);
    ++waitingReceivers_;
    cv_.notify_all();
    auto ready = [&] { return !items_.empty() || closed_ || (ctx && ctx->Done()); };
    if (ctx && ctx->Deadline()) {
      cv_.wait_until(lock, *ctx->Deadline(), ready);
    } else {
      cv_.wait(lock, ready);
    }
    --waitingReceivers_;
    std::optional<T> result;
    if (!items_.empty() && !(ctx && ctx->Done())) result = takeLocked();
    lock.unlock();
    if (ctx && wake) ctx->RemoveOnCancel(wake);
    return result;
  }

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  std::size_t waitingReceivers_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
};

// Waits for a group of tasks to finish. `Add`, `Done` and `Wait` may be called from any task.
class WaitGroup {
 public:
  void Add(int n = 1);
  void Done();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// A counting semaphore whose acquire can be abandoned through a context. Shared by the tasks
// that take its slots.
class Semaphore {
 public:
  explicit Semaphore(int slots) : free_(slots) {}
  // Waits for a slot; returns the context's error (and takes no slot) when it ends first.
  Error Acquire(const Ctx& ctx);
  // Waits for a slot however long it takes.
  void Acquire();
  void Release();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

// The first error that any of several tasks offers; later ones are dropped. Shared by them.
class FirstError {
 public:
  void Offer(Error err) {
    std::lock_guard lock(mu_);
    if (!err_ && err) err_ = std::move(err), failed_ = true;
  }
  // True once an error was offered; cheap enough to ask in a loop.
  bool Failed() const { return failed_; }
  Error Get() {
    std::lock_guard lock(mu_);
    return err_;
  }

 private:
  std::mutex mu_;
  Error err_;
  std::atomic<bool> failed_ = false;
};

// Runs `fn` once on its own task after `delay`, unless stopped first. The destructor
// stops the timer and waits for a callback in progress. `Stop` may be called from any task.
class Timer {
 public:
  Timer(Clock::duration delay, std::function<void()> fn);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  // True when this call prevented the callback from running.
  bool Stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace norva

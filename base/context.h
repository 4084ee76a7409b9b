// Cancellation contexts: cancelled with a reason, optionally bounded by a deadline, ended
// together with their parent, and able to wake whoever blocks on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/error.h"

namespace norva {

using Clock = std::chrono::steady_clock;

extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

class Context;
using Ctx = std::shared_ptr<Context>;

// Every operation may be called from any task.
class Context : public std::enable_shared_from_this<Context> {
 public:
  // Ends this context and all its children. The first reason wins; an empty reason
  // means ErrCanceled. Later calls do nothing.
  void Cancel(Error reason = {});

  // True once cancelled (here or in an ancestor) or past the deadline.
  bool Done() const;
  // Empty while running; the reason, ErrCanceled or ErrDeadlineExceeded once done.
  Error Err() const;

  // The effective deadline (the earliest of this context's and its ancestors'), if any.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done. Returns Err().
  Error Wait() const;
  // Sleeps for `d` unless the context ends first. Returns Err() (empty when the full
  // duration passed).
  Error Sleep(Clock::duration d) const;

  // Calls `fn` once when the context ends by cancellation (also of an ancestor); at once
  // when it already has. Deadlines do not call it: blocking code waits with the deadline.
  // The returned id removes the callback with `RemoveOnCancel`.
  using CallbackId = std::uint64_t;
  CallbackId OnCancel(std::function<void()> fn);
  void RemoveOnCancel(CallbackId id);

  // Only Context and Background() can make a Key, so contexts come from the free functions
  // below, which link each child to its parent.
  class Key {
    friend class Context;
    friend Ctx Background();
    Key() = default;
  };
  Context(Key, Ctx parent, std::optional<Clock::time_point> deadline);
  ~Context();

  // Makes a child of `parent` that ends when the parent does.
  static Ctx makeChild(const Ctx& parent, std::optional<Clock::time_point> deadline);

 private:
  Error ownErrLocked() const;

  const Ctx parent_;
  const std::optional<Clock::time_point> deadline_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Error reason_;
  std::vector<std::pair<CallbackId, std::function<void()>>> callbacks_;
  CallbackId nextCallback_ = 1;
  std::optional<CallbackId> parentRegistration_;
};

// The root context: never cancelled, no deadline.
Ctx Background();
Ctx WithCancel(const Ctx& parent);
Ctx WithDeadline(const Ctx& parent, Clock::time_point deadline);
Ctx WithTimeout(const Ctx& parent, Clock::duration timeout);

}  // namespace norva

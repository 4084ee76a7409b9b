// Internal to the dialers: ends a pending dial step when its context ends.
#pragma once

#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "base/context.h"

namespace norva::gametransport {

// While alive, calls `stop` on `executor` once `ctx` passes its deadline or is cancelled.
// `stop` typically closes the socket whose operation is pending, which then completes with
// an error; the caller asks `ctx` why. Made and destroyed on `executor`.
class DeadlineWatch {
 public:
  DeadlineWatch(const asio::any_io_executor& executor, const Ctx& ctx, std::function<void()> stop);
  ~DeadlineWatch();
  DeadlineWatch(const DeadlineWatch&) = delete;
  DeadlineWatch& operator=(const DeadlineWatch&) = delete;

 private:
  struct Armed {
    bool armed = true;
    std::function<void()> stop;
    void fire() {
      if (armed) stop();
      armed = false;
    }
  };
  std::shared_ptr<Armed> armed_;
  asio::steady_timer timer_;
  Ctx ctx_;
  Context::CallbackId onCancel_ = 0;
};

}  // namespace norva::gametransport

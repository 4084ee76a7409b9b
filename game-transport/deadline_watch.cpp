#include "game-transport/deadline_watch.h"

#include <asio/post.hpp>

namespace norva::gametransport {

DeadlineWatch::DeadlineWatch(const asio::any_io_executor& executor, const Ctx& ctx,
                             std::function<void()> stop)
    : armed_(std::make_shared<Armed>(Armed{true, std::move(stop)})), timer_(executor), ctx_(ctx) {
  if (auto deadline = ctx->Deadline()) {
    timer_.expires_at(*deadline);
    timer_.async_wait([armed = armed_](std::error_code ec) {
      if (!ec) armed->fire();
    });
  }
  // Cancellation arrives on whichever task cancelled; the stop runs on the executor.
  onCancel_ = ctx->OnCancel(
      [armed = armed_, executor] { asio::post(executor, [armed] { armed->fire(); }); });
}

DeadlineWatch::~DeadlineWatch() {
  armed_->armed = false;
  timer_.cancel();
  ctx_->RemoveOnCancel(onCancel_);
}

}  // namespace norva::gametransport

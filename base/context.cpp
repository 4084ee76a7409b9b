#include "base/context.h"

#include <algorithm>

namespace norva {

const Error ErrCanceled = Error::New("context canceled");
const Error ErrDeadlineExceeded = Error::New("context deadline exceeded");

namespace {
std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a,
                                          std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}
}  // namespace

Context::Context(Key, Ctx parent, std::optional<Clock::time_point> deadline)
    : parent_(std::move(parent)), deadline_(deadline) {}

Context::~Context() {
  if (parent_ && parentRegistration_) parent_->RemoveOnCancel(*parentRegistration_);
}

std::optional<Clock::time_point> Context::Deadline() const {
  return earliest(deadline_, parent_ ? parent_->Deadline() : std::nullopt);
}

Error Context::ownErrLocked() const {
  if (reason_) return reason_;
  if (deadline_ && Clock::now() >= *deadline_) return ErrDeadlineExceeded;
  return {};
}

Error Context::Err() const {
  {
    std::lock_guard lock(mu_);
    if (Error e = ownErrLocked()) return e;
  }
  return parent_ ? parent_->Err() : Error();
}

bool Context::Done() const {
  return static_cast<bool>(Err());
}

void Context::Cancel(Error reason) {
  if (!reason) reason = ErrCanceled;
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    if (reason_) return;
    reason_ = reason;
    for (auto& [id, fn] : callbacks_) callbacks.push_back(std::move(fn));
    callbacks_.clear();
  }
  cv_.notify_all();
  for (auto& fn : callbacks) fn();
}

Context::CallbackId Context::OnCancel(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (!reason_) {
    CallbackId id = nextCallback_++;
    callbacks_.emplace_back(id, std::move(fn));
    return id;
  }
  lock.unlock();
  fn();
  return 0;
}

void Context::RemoveOnCancel(CallbackId id) {
  std::lock_guard lock(mu_);
  std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
}

Error Context::Wait() const {
  for (;;) {
    if (Error e = Sleep(std::chrono::hours(24))) return e;
  }
}

Error Context::Sleep(Clock::duration d) const {
  const auto until = Clock::now() + d;
  const auto wake = earliest(until, Deadline()).value();
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, wake, [&] { return static_cast<bool>(reason_); });
  lock.unlock();
  return Err();
}

Ctx Background() {
  static const Ctx root = std::make_shared<Context>(Context::Key(), nullptr, std::nullopt);
  return root;
}

Ctx Context::makeChild(const Ctx& parent, std::optional<Clock::time_point> deadline) {
  auto child = std::make_shared<Context>(Key(), parent, deadline);
  std::weak_ptr<Context> weak = child;
  // The weak reference lets a child end before its parent; its destructor unregisters.
  auto id = parent->OnCancel([weak, parent_raw = parent.get()] {
    if (auto c = weak.lock()) c->Cancel(parent_raw->Err());
  });
  if (id != 0) child->parentRegistration_ = id;
  return child;
}

Ctx WithCancel(const Ctx& parent) {
  return Context::makeChild(parent, std::nullopt);
}
Ctx WithDeadline(const Ctx& parent, Clock::time_point deadline) {
  return Context::makeChild(parent, deadline);
}
Ctx WithTimeout(const Ctx& parent, Clock::duration timeout) {
  return Context::makeChild(parent, Clock::now() + timeout);
}

}  // namespace norva

#include "base/error.h"

#include <cstring>

namespace norva {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Impl>(Impl{std::move(message), nullptr}));
}

Error Error::Wrap(std::string message, Error cause) {
  return Error(std::make_shared<const Impl>(Impl{std::move(message), std::move(cause.impl_)}));
}

const std::string& Error::Message() const {
  static const std::string empty;
  return impl_ ? impl_->message : empty;
}

Error Error::Cause() const {
  return impl_ ? Error(impl_->cause) : Error();
}

bool Is(const Error& err, const Error& target) {
  if (!target) return !err;
  for (Error e = err; e; e = e.Cause()) {
    if (e.Same(target)) return true;
  }
  return false;
}

Error SystemError(std::string_view what, int errno_value) {
  return Errorf("{}: {}", what, std::strerror(errno_value));
}

}  // namespace norva

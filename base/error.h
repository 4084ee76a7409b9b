// Errors are values: empty means success, otherwise a message and an optional cause.
// Wrapping keeps the cause reachable, so a sentinel stays recognisable by identity
// through any number of wrappings (`Is`).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace norva {

// Immutable once made: copies share the message and the cause, and may cross tasks.
class [[nodiscard]] Error {
 public:
  Error() = default;
  // Lets `return std::unexpected(err);` work in functions that return a plain Error.
  Error(std::unexpected<Error> u) : Error(std::move(u).error()) {}  // NOLINT

  // A new error with this exact message and no cause; also how sentinels are made.
  static Error New(std::string message);
  // An error whose message is `message` and whose cause is `cause` (the caller has already
  // put the cause's text into `message` where it belongs).
  static Error Wrap(std::string message, Error cause);

  explicit operator bool() const { return impl_ != nullptr; }
  const std::string& Message() const;
  // The wrapped cause, or an empty Error.
  Error Cause() const;

  // Identity: true when both refer to the same error value.
  bool Same(const Error& other) const { return impl_ == other.impl_; }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Impl> cause;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// True when `err` is `target` or wraps it at any depth.
bool Is(const Error& err, const Error& target);

// A result or the error that stopped it. The standard type is not marked, so this one is:
// dropping a result is a compile error, as dropping an Error is. It converts freely to and
// from std::expected<T, Error>, which is what the monadic operations return.
template <typename T>
class [[nodiscard]] Expected : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Expected(std::expected<T, Error> e) : std::expected<T, Error>(std::move(e)) {}  // NOLINT
};

// A new error from a format ({fmt} syntax).
template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error::New(fmt::format(format, std::forward<Args>(args)...));
}

// "<formatted prefix>: <cause's message>", keeping `cause` findable.
template <typename... Args>
Error Wrapf(const Error& cause, fmt::format_string<Args...> format, Args&&... args) {
  std::string message = fmt::format(format, std::forward<Args>(args)...);
  message += ": ";
  message += cause.Message();
  return Error::Wrap(std::move(message), cause);
}

// Errors of the standard library's system calls, as "<what>: <reason>".
Error SystemError(std::string_view what, int errno_value);

}  // namespace norva

// Early return of an error from a Result-returning expression; yields the value otherwise.
// Works in functions that return Expected<U> or Error.
#define NORVA_TRY(expr)                                                                   \
  ({                                                                                      \
    auto norva_try_result_ = (expr);                                                      \
    if (!norva_try_result_) return std::unexpected(std::move(norva_try_result_).error()); \
    std::move(norva_try_result_).value();                                                 \
  })

// Early return when an Error-returning expression fails.
#define NORVA_CHECK(expr)                                    \
  do {                                                       \
    if (::norva::Error norva_check_error_ = (expr))          \
      return std::unexpected(std::move(norva_check_error_)); \
  } while (0)

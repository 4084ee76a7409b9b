/*
 * Shortens an error for display: wrapping puts context in front of ": ", so the last piece is the
 * underlying reason.
 */
#include "launcher/main/erori.h"

#include "base/context.h"

namespace norva::launcher {

std::string scurtEroare(const Error& err) {
  if (Is(err, ErrDeadlineExceeded)) return "the server did not answer in time";
  const std::string& text = err.Message();
  if (text.size() > 70) {
    if (const auto at = text.rfind(": "); at != std::string::npos) return text.substr(at + 2);
  }
  return text;
}

}  // namespace norva::launcher

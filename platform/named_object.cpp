// The parts of named objects that need nothing from the system beyond close().
#include "platform/named_object.h"

#include <utility>

namespace norva::platform {

NamedObject::NamedObject(NamedObject&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), existed_(other.existed_) {}

NamedObject& NamedObject::operator=(NamedObject&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    existed_ = other.existed_;
  }
  return *this;
}

NamedObject::~NamedObject() {
  close();
}

}  // namespace norva::platform

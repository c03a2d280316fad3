#include "platform/process.hpp"

// What every backend of the process interface shares.
namespace pelmora::platform {

OutputPipe::~OutputPipe() { close(); }

OutputPipe::OutputPipe(OutputPipe&& other) noexcept : native_(other.native_) { other.native_ = kClosed; }

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = kClosed;
  }
  return *this;
}

}  // namespace pelmora::platform

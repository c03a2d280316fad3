#include "platform/output_file.hpp"

// What every backend of OutputFile shares.
namespace pelmora::platform {

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    native_ = other.native_;
    other.native_ = kClosed;
  }
  return *this;
}

OutputFile::~OutputFile() { (void)close(); }

}  // namespace pelmora::platform

/*
 * Backend-independent pieces: a moved OutputPipe hands its handle over and leaves the source
 * closed, and program output is kept up to a cap.
 */
#include "platform/process.hpp"

#include <algorithm>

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

void keep_program_output(std::string& sink, const char* data, std::size_t size) {
  // A sink 10 bytes short of the cap keeps 10 of a 100-byte chunk; a full sink keeps none.
  if (sink.size() < kProgramOutputCap) sink.append(data, std::min(size, kProgramOutputCap - sink.size()));
}

}  // namespace pelmora::platform

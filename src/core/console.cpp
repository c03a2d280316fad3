/*
 * Prints each line to the sink if one is set, otherwise to standard output, under one lock so
 * lines never interleave.
 */
#include "core/console.hpp"

#include <cstdio>

namespace pelmora {

void Console::print(std::string_view line) {
  std::lock_guard<std::mutex> held(mutex_);
  // The sink runs while the lock is held, so it must not call `print` itself.
  if (sink_) {
    sink_(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Console::set_sink(Sink sink) {
  std::lock_guard<std::mutex> held(mutex_);
  sink_ = std::move(sink);
}

}  // namespace pelmora

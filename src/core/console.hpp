#pragma once

#include <functional>
#include <mutex>
#include <string_view>

namespace pelmora {

// The console that commands write their progress lines to: standard output
// unless a sink is set (tests collect the lines). Safe from any thread.
class Console {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // Writes one line.
  void print(std::string_view line);
  void set_sink(Sink sink);

 private:
  std::mutex mutex_;
  Sink sink_;
};

}  // namespace pelmora

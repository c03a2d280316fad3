// A start of the launcher reduced to its single-instance step, for the
// tests that race several real processes: `instance_probe <dir> <starts>`
// waits for `<dir>/go`, then becomes the running instance or hands over.
// The instance prints "instance <n>" once it has taken a hand-off from every
// other start (or after 15 s); the others print "handed".
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "shell/logic/single_instance.hpp"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in a line feed alone
#endif
  if (argc != 3) return 2;
  const std::filesystem::path dir = argv[1];
  const int starts = std::stoi(argv[2]);
  // Spinning, so that the starts leave together.
  while (!std::filesystem::exists(dir / "go")) {
  }

  auto start = pelmora::shell::InstanceStart::begin(dir, {{argv[0]}, "/"});
  if (!start) {
    std::printf("error %s\n", start.error().c_str());
    return 1;
  }
  if (start->handed_over) {
    std::printf("handed\n");
    return 0;
  }
  std::mutex mutex;
  std::condition_variable arrived;
  int received = 0;
  start->guard->serve([&](pelmora::shell::Handoff) {
    std::lock_guard<std::mutex> held(mutex);
    ++received;
    arrived.notify_all();
  });
  std::unique_lock<std::mutex> held(mutex);
  arrived.wait_for(held, 15s, [&] { return received >= starts - 1; });
  std::printf("instance %d\n", received);
  return 0;
}

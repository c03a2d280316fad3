#include "tunnels/output_reader.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "tunnels/log_events.hpp"

namespace pelmora::tunnels {

Status ReaderLink::emit(std::string_view event, std::string_view text) const {
  // The wait is cut into short ones, so that close() never waits long for
  // a reader that waits for room.
  constexpr std::chrono::milliseconds kWaitSlice{50};
  for (;;) {
    std::shared_lock<std::shared_mutex> held(mutex_);
    if (events_ == nullptr || closing_) return {};
    if (events_->wait_for_room(kWaitSlice)) return emit_message(*events_, event, text);
  }
}

void ReaderLink::close() {
  closing_ = true;
  std::unique_lock<std::shared_mutex> held(mutex_);
  events_ = nullptr;
}

void ReaderLink::track(std::intptr_t pipe) {
  std::lock_guard<std::mutex> held(pipes_mutex_);
  open_pipes_.insert(pipe);
}

void ReaderLink::untrack(std::intptr_t pipe) {
  std::lock_guard<std::mutex> held(pipes_mutex_);
  open_pipes_.erase(pipe);
}

void ReaderLink::keep_pipes_after_exit() {
  // Held while the drainers start, so no reader closes a descriptor meanwhile.
  std::lock_guard<std::mutex> held(pipes_mutex_);
  (void)platform::keep_draining_after_exit({open_pipes_.begin(), open_pipes_.end()});
}

void read_lines(platform::OutputPipe& pipe, const std::function<void(std::string_view line)>& on_line) {
  constexpr std::size_t kBufferSize = 8192;
  auto buffer = std::make_unique<char[]>(kBufferSize);
  std::string line;
  auto deliver = [&](std::string_view text) {
    if (utf8::is_valid(text)) on_line(text);
  };
  // What a client writes without a line feed goes out in lines of at most
  // kMaxLineBytes, cut before a character rather than inside one. A CR that
  // may be the first half of a CR LF is kept back beyond the cap, so that a
  // line of exactly the cap ending in CR LF is one line, not a line and an
  // empty one.
  auto deliver_overlong = [&](std::size_t keep_back) {
    while (line.size() > kMaxLineBytes + keep_back) {
      std::size_t cut = kMaxLineBytes;
      for (std::size_t back = 0; back < 3 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++back) --cut;
      deliver(std::string_view(line).substr(0, cut));
      line.erase(0, cut);
    }
  };
  for (;;) {
    auto got = pipe.read(buffer.get(), kBufferSize);
    if (!got || *got == 0) break;
    std::string_view chunk(buffer.get(), *got);
    while (!chunk.empty()) {
      auto feed = chunk.find('\n');
      if (feed == std::string_view::npos) {
        line.append(chunk);
        deliver_overlong(line.ends_with('\r') ? 1 : 0);
        break;
      }
      line.append(chunk.substr(0, feed));
      chunk.remove_prefix(feed + 1);
      if (line.ends_with('\r')) line.pop_back();
      deliver_overlong(0);
      deliver(line);
      line.clear();
    }
  }
  deliver_overlong(0);
  if (!line.empty()) deliver(line);
}

Status start_output_reader(std::shared_ptr<ReaderLink> link, std::string event, platform::OutputPipe pipe,
                           OutputStream stream) {
  const std::intptr_t native = pipe.native();
  link->track(native);
  auto reader = [link, event = std::move(event), pipe = std::move(pipe), stream]() mutable {
    read_lines(pipe, [&](std::string_view line) {
      if (stream == OutputStream::Error)
        (void)link->emit(event, fmt::format("错误: {}", line));
      else
        (void)link->emit(event, line);
    });
    link->untrack(pipe.native());
    pipe.close();
  };
  try {
    std::thread(std::move(reader)).detach();
  } catch (const std::system_error& error) {
    link->untrack(native);
    return fail(error.what());
  }
  return {};
}

}  // namespace pelmora::tunnels

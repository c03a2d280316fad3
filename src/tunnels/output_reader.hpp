#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "platform/process.hpp"

namespace pelmora::tunnels {

// The readers' way to the launcher's events. Readers run on detached
// threads that can outlive the launcher (the children may outlive it); once
// the registry closes the link, their lines go nowhere.
class ReaderLink {
 public:
  explicit ReaderLink(EventSink& events) : events_(&events) {}

  // Sends one line through emit_message, once the pages have room for it
  // (until then the reader reads no more); failures are the caller's to drop.
  Status emit(std::string_view event, std::string_view text) const;

  // Waits for emissions in flight, then stops all further ones; a reader
  // that waits for room gives up.
  void close();

  // The read ends that readers still hold.
  void track(std::intptr_t pipe);
  void untrack(std::intptr_t pipe);
  // Hands the pipes still open to a drainer that outlives the launcher, so
  // a client that dies on a broken output pipe keeps running.
  void keep_pipes_after_exit();

 private:
  mutable std::shared_mutex mutex_;
  EventSink* events_;
  std::atomic<bool> closing_{false};
  std::mutex pipes_mutex_;
  std::set<std::intptr_t> open_pipes_;
};

enum class OutputStream { Standard, Error };

// The longest line a reader delivers; a longer one continues as further
// lines, so memory stays bounded whatever a client writes.
inline constexpr std::size_t kMaxLineBytes = 64u << 10;

// Splits what `pipe` delivers into lines until the stream ends: each line
// up to a line feed, less that LF and one CR directly before it; a last
// line without LF as it is; lines that are not valid UTF-8 are dropped
// whole. A line longer than kMaxLineBytes is cut into pieces of at most that
// size, each cut before a character. A read failure ends the stream.
void read_lines(platform::OutputPipe& pipe, const std::function<void(std::string_view line)>& on_line);

// Starts the reader of one stream on a detached thread of its own: every
// line becomes one `event` ("错误: " before lines of standard error); the
// pipe closes when the stream ends. Fails when no thread can be made.
Status start_output_reader(std::shared_ptr<ReaderLink> link, std::string event, platform::OutputPipe pipe,
                           OutputStream stream);

}  // namespace pelmora::tunnels

#include "shell/logic/page_outbox.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "shell/logic/bridge_script.hpp"

namespace pelmora::shell {

namespace {

// A tunnel client's output line, which answers may overtake.
bool is_output_line(const QueuedEvent& event) { return event.name.starts_with("frpc-log-"); }

}  // namespace

void PageOutbox::push_event(QueuedEvent event) {
  bytes_ += event.bytes;
  ++pushed_;
  if (!is_output_line(event)) ordered_ = pushed_;
  events_.push_back(std::move(event));
}

void PageOutbox::push_answer(std::string script) { answers_.push_back(Answer{ordered_, std::move(script)}); }

void PageOutbox::clear() {
  taken_ = pushed_;
  done_ = pushed_;
  ordered_ = pushed_;
  events_.clear();
  answers_.clear();
  bytes_ = 0;
}

void PageOutbox::call_took(std::size_t bytes, Duration took) {
  // Calls of a few events say little of the page's speed.
  if (bytes < kMinBytesPerCall / 2) return;
  const auto ticks = std::max<Duration::rep>(took.count(), 1);
  const double fits = static_cast<double>(bytes) * static_cast<double>(call_time_.count()) / static_cast<double>(ticks);
  // Halfway to what the last call tells, so one slow call does not decide,
  // and no more than twice the last size: a call of a few events that ran
  // fast says little of how long ten times as many take.
  const double now = static_cast<double>(bytes_per_call_);
  const double next = std::min((now + fits) / 2, 2 * now);
  const double low = static_cast<double>(std::min(kMinBytesPerCall, max_bytes_per_call_));
  bytes_per_call_ = static_cast<std::size_t>(std::clamp(next, low, static_cast<double>(max_bytes_per_call_)));
}

PageOutbox::Call PageOutbox::take_call() {
  Call call;
  // Answers that follow no waiting event go alone: the page runs what a
  // request waits for before it runs any more events.
  if (!answers_.empty() && answers_.front().after <= taken_) {
    for (auto& answer : answers_) {
      if (answer.after > taken_) break;
      call.script += answer.script;
    }
    std::erase_if(answers_, [&](const Answer& answer) { return answer.after <= taken_; });
    return call;
  }
  // With an answer waiting, the batch ends where it was handed over.
  const std::uint64_t until = answers_.empty() ? std::numeric_limits<std::uint64_t>::max() : answers_.front().after;
  auto end = events_.begin();
  for (std::uint64_t at = taken_; end != events_.end() && at < until; ++at, ++end) {
    if (call.events > 0 && call.bytes + end->bytes > bytes_per_call_) break;
    call.bytes += end->bytes;
    ++call.events;
  }
  if (call.events > 0) {
    std::vector<QueuedEvent> batch(std::make_move_iterator(events_.begin()), std::make_move_iterator(end));
    events_.erase(events_.begin(), end);
    call.script = dispatch_batch_call(batch);
  }
  // The answers run once the page has run the events (see dispatch_batch_call).
  taken_ += call.events;
  bytes_ -= call.bytes;
  if (events_.empty()) {
    events_.shrink_to_fit();
    bytes_ = 0;
  }
  for (auto& answer : answers_) call.script += answer.script;
  answers_.clear();
  return call;
}

}  // namespace pelmora::shell

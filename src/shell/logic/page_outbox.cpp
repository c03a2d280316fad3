#include "shell/logic/page_outbox.hpp"

#include <vector>

#include "shell/logic/bridge_script.hpp"

namespace pelmora::shell {

void PageOutbox::push_event(QueuedEvent event) { items_.push_back(Item{std::move(event), {}, false}); }

void PageOutbox::push_answer(std::string script) { items_.push_back(Item{{}, std::move(script), true}); }

std::string PageOutbox::take_call() {
  std::vector<QueuedEvent> batch;
  while (!items_.empty() && !items_.front().is_answer && batch.size() < events_per_call_) {
    batch.push_back(std::move(items_.front().event));
    items_.pop_front();
  }
  std::string script = batch.empty() ? std::string() : dispatch_batch_call(batch);
  while (!items_.empty() && items_.front().is_answer) {
    script += items_.front().answer;
    items_.pop_front();
  }
  return script;
}

}  // namespace pelmora::shell

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/logic/bridge_script.hpp"
#include "shell/logic/burst_ebb.hpp"
#include "shell/logic/event_queue.hpp"
#include "shell/logic/page_outbox.hpp"

namespace pelmora::shell {
namespace {

TEST(EventQueue, KeepsEachThreadsOrderAndAsksForOneFramePerBatch) {
  EventQueue queue;
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::thread> threads;
  std::atomic<int> frames_asked{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        if (queue.push(QueuedEvent{"", "frpc-log-" + std::to_string(t), Json{{"message", std::to_string(i)}}}))
          ++frames_asked;
    });
  }
  for (auto& thread : threads) thread.join();
  auto events = queue.take_all();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(frames_asked.load(), 1);
  std::vector<int> next(kThreads, 0);
  for (const auto& event : events) {
    const int t = event.name.back() - '0';
    EXPECT_EQ(event.payload["message"], std::to_string(next[t]++));
  }
  EXPECT_TRUE(queue.take_all().empty());
  EXPECT_TRUE(queue.push(QueuedEvent{"main", "log", nullptr})) << "an emptied queue asks for a frame again";
}

TEST(EventQueue, OneScriptCallCarriesEveryEventInOrder) {
  const std::vector<QueuedEvent> events = {
      {"", "frpc-log-12", Json{{"message", "</script>\xe2\x80\xa8"}}},
      {"", "log", Json{{"message", "b"}}},
  };
  EXPECT_EQ(dispatch_batch_call(events),
            R"(window.__PELMORA__ && window.__PELMORA__.__dispatchBatch(JSON.parse("[[\"frpc-log-12\",{\"message\":\"\u003c/script>\u2028\"}],[\"log\",{\"message\":\"b\"}]]"));)");
  EXPECT_EQ(dispatch_batch_call({}), R"(window.__PELMORA__ && window.__PELMORA__.__dispatchBatch(JSON.parse("[]"));)");
}

TEST(PageOutbox, BatchesEventsAndKeepsEachAnswerBehindTheEventsBeforeIt) {
  PageOutbox outbox(2);
  const auto event = [](int n) { return QueuedEvent{"", "log", Json{{"message", std::to_string(n)}}}; };
  const auto batch = [&](std::vector<int> ns) {
    std::vector<QueuedEvent> events;
    for (int n : ns) events.push_back(event(n));
    return dispatch_batch_call(events);
  };
  for (int n = 0; n < 3; ++n) outbox.push_event(event(n));
  outbox.push_answer("A;");
  outbox.push_answer("B;");
  outbox.push_event(event(3));
  EXPECT_EQ(outbox.take_call(), batch({0, 1}));
  EXPECT_EQ(outbox.take_call(), batch({2}) + "A;B;") << "the answers go with the batch that ends at them";
  EXPECT_EQ(outbox.take_call(), batch({3}));
  EXPECT_TRUE(outbox.empty());
  EXPECT_EQ(outbox.take_call(), "");
  outbox.push_answer("C;");
  EXPECT_EQ(outbox.take_call(), "C;") << "an answer with no events before it goes alone";
}

TEST(BurstEbb, TellsOnceWhenABurstIsOverAndNeverForATrickle) {
  using namespace std::chrono_literals;
  BurstEbb ebb(100, 1s);
  BurstEbb::Clock::time_point now{};
  const auto at = [&](auto offset) { return now + offset; };
  // A trickle: many items in all, but a pause between every few.
  for (int i = 0; i < 50; ++i) ebb.delivered(10, at(i * 1s));
  EXPECT_FALSE(ebb.pending());
  EXPECT_FALSE(ebb.ebbed(at(60s)));

  now += 100s;
  for (int i = 0; i < 20; ++i) ebb.delivered(10, at(i * 16ms));
  EXPECT_TRUE(ebb.pending());
  const auto last = 19 * 16ms;
  EXPECT_FALSE(ebb.ebbed(at(last + 999ms))) << "not yet quiet";
  EXPECT_TRUE(ebb.ebbed(at(last + 1s)));
  EXPECT_FALSE(ebb.ebbed(at(last + 2s))) << "told once";
  EXPECT_FALSE(ebb.pending());

  // The next burst is told again.
  now += 10s;
  ebb.delivered(100, at(0s));
  EXPECT_TRUE(ebb.ebbed(at(1s)));
}

}  // namespace
}  // namespace pelmora::shell

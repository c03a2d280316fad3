#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/logic/bridge_script.hpp"
#include "shell/logic/event_queue.hpp"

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

}  // namespace
}  // namespace pelmora::shell

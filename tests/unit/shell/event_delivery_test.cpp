#include <atomic>
#include <chrono>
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
            R"(await (window.__PELMORA__ && window.__PELMORA__.__dispatchBatch(JSON.parse("[[\"frpc-log-12\",{\"message\":\"\u003c/script>\u2028\"}],[\"log\",{\"message\":\"b\"}]]")));)");
  EXPECT_EQ(dispatch_batch_call({}), R"(await (window.__PELMORA__ && window.__PELMORA__.__dispatchBatch(JSON.parse("[]")));)");
}

// Events of a given size in bytes, numbered.
QueuedEvent sized_event(int n, std::size_t bytes) {
  QueuedEvent event{"", "log", Json{{"message", std::to_string(n)}}};
  event.bytes = bytes;
  return event;
}

std::string batch_of(std::vector<int> ns) {
  std::vector<QueuedEvent> events;
  for (int n : ns) events.push_back(sized_event(n, 0));
  return dispatch_batch_call(events);
}

TEST(PageOutbox, BatchesAreBoundedInBytesAndKeepEachAnswerBehindTheEventsBeforeIt) {
  PageOutbox outbox(100, 1000, std::chrono::milliseconds(20));
  for (int n = 0; n < 3; ++n) outbox.push_event(sized_event(n, 40));
  EXPECT_EQ(outbox.bytes(), 120u);
  EXPECT_EQ(outbox.room(), 880u);
  auto call = outbox.take_call();
  EXPECT_EQ(call.script, batch_of({0, 1}));
  EXPECT_EQ(call.events, 2u);
  EXPECT_EQ(call.bytes, 80u);
  outbox.push_event(sized_event(3, 40));
  outbox.push_answer("A;");
  outbox.push_answer("B;");
  outbox.push_event(sized_event(4, 40));
  EXPECT_EQ(outbox.take_call().script, batch_of({2, 3}) + "A;B;") << "the answers go with the batch that ends at them";
  EXPECT_EQ(outbox.take_call().script, batch_of({4}));
  EXPECT_TRUE(outbox.empty());
  EXPECT_EQ(outbox.bytes(), 0u);
  EXPECT_EQ(outbox.take_call().script, "");
  outbox.push_answer("C;");
  EXPECT_EQ(outbox.take_call().script, "C;") << "an answer with no events before it goes alone";

  // An event larger than a batch goes alone; a full outbox has no room.
  outbox.push_event(sized_event(4, 1500));
  outbox.push_event(sized_event(5, 10));
  EXPECT_EQ(outbox.room(), 0u);
  EXPECT_EQ(outbox.take_call().script, batch_of({4}));
  EXPECT_EQ(outbox.take_call().script, batch_of({5}));
}

TEST(PageOutbox, AnAnswerWaitsBehindOneBatchHoweverLongTheBacklog) {
  PageOutbox outbox(100, 100000, std::chrono::milliseconds(20));
  for (int n = 0; n < 1000; ++n) outbox.push_event(sized_event(n, 10));
  outbox.push_answer("A;");
  outbox.push_event(sized_event(1000, 10));
  EXPECT_EQ(outbox.take_call().script, batch_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) + "A;");
  // The rest follows in order.
  int next = 10;
  while (!outbox.empty()) {
    auto call = outbox.take_call();
    EXPECT_LE(call.bytes, 100u);
    std::vector<int> ns;
    for (std::size_t i = 0; i < call.events; ++i) ns.push_back(next++);
    EXPECT_EQ(call.script, batch_of(ns));
  }
  EXPECT_EQ(next, 1001);

  // A page left behind takes nothing that waited for the old one.
  outbox.push_event(sized_event(0, 10));
  outbox.push_answer("old;");
  outbox.clear();
  outbox.push_answer("new;");
  EXPECT_EQ(outbox.take_call().script, "new;");
}

// A flood of output lines holds up no answer: the answer goes alone, ahead
// of them, unless another event came before it.
TEST(PageOutbox, AnAnswerGoesAheadOfOutputLinesButBehindOtherEvents) {
  auto line = [](int n) {
    QueuedEvent event{"", "frpc-log-7", Json{{"message", std::to_string(n)}}};
    event.bytes = 40;
    return event;
  };
  auto lines_of = [&](std::vector<int> ns) {
    std::vector<QueuedEvent> events;
    for (int n : ns) events.push_back(line(n));
    return dispatch_batch_call(events);
  };
  PageOutbox outbox(100, 100000, std::chrono::milliseconds(20));
  EXPECT_TRUE(outbox.answer_may_go_now());
  for (int n = 0; n < 5; ++n) outbox.push_event(line(n));
  EXPECT_TRUE(outbox.answer_may_go_now()) << "only output lines wait";
  outbox.push_answer("A;");
  EXPECT_FALSE(outbox.answer_may_go_now()) << "a later answer goes behind the one that waits";
  outbox.push_answer("B;");
  outbox.push_event(line(5));
  EXPECT_EQ(outbox.take_call().script, "A;B;");
  EXPECT_EQ(outbox.take_call().script, lines_of({0, 1}));

  // Behind another event, the answer waits for it, and the lines between
  // go with it as far as they fit.
  outbox.push_event(sized_event(9, 40));
  EXPECT_FALSE(outbox.answer_may_go_now());
  outbox.push_answer("C;");
  outbox.push_event(line(6));
  EXPECT_EQ(outbox.take_call().script, lines_of({2, 3}) + "C;");
  EXPECT_FALSE(outbox.answer_may_go_now()) << "a new answer still follows the other event";
  outbox.push_answer("D;");
  EXPECT_EQ(outbox.take_call().script, lines_of({4, 5}) + "D;");
  const std::vector<QueuedEvent> rest{sized_event(9, 0), line(6)};
  EXPECT_EQ(outbox.take_call().script, dispatch_batch_call(rest));
  EXPECT_TRUE(outbox.empty());
}

// The page runs a call's events in slices, with answers between them: an
// answer that must follow an event waits until that event's call is done,
// one that only output lines are before goes at once.
TEST(PageOutbox, AnAnswerWaitsForTheCallOfTheEventItFollowsToBeDone) {
  PageOutbox outbox(1000, 100000, std::chrono::milliseconds(20));
  QueuedEvent line{"", "frpc-log-7", Json{{"message", "x"}}};
  line.bytes = 40;
  outbox.push_event(line);
  outbox.push_event(sized_event(1, 40));
  outbox.push_event(line);
  ASSERT_EQ(outbox.take_call().events, 3u);
  EXPECT_FALSE(outbox.answer_may_go_now()) << "the other event is not yet run";
  outbox.call_done();
  EXPECT_TRUE(outbox.answer_may_go_now());
  outbox.push_event(line);
  ASSERT_EQ(outbox.take_call().events, 1u);
  EXPECT_TRUE(outbox.answer_may_go_now()) << "only an output line is on its way";
}

// Batches follow the page's speed: what it ran in the call time, between
// the smallest batch and the largest.
TEST(PageOutbox, BatchesAreSizedToWhatThePageRunsInTheCallTime) {
  using std::chrono::milliseconds;
  constexpr std::size_t kMax = 128u << 10, kMin = PageOutbox::kMinBytesPerCall;
  struct Case {
    std::size_t bytes;
    milliseconds took;
    std::size_t then;  // bytes per call after it
  };
  const Case cases[] = {
      {kMax, milliseconds(20), kMax},              // as fast as asked
      {kMax, milliseconds(80), kMax / 2 + kMax / 8},  // slow: halfway to a quarter
      {kMax, milliseconds(0), kMax},               // never beyond the largest
      {kMax, milliseconds(100000), kMax / 2 + 13},  // one call, however slow, halves it at most
      {kMin / 4, milliseconds(100000), kMax},      // a small call tells nothing
  };
  for (const auto& c : cases) {
    PageOutbox outbox(kMax, 8 * kMax, milliseconds(20));
    outbox.call_took(c.bytes, c.took);
    EXPECT_EQ(outbox.bytes_per_call(), c.then) << c.bytes << " in " << c.took.count() << " ms";
  }
  // Slow calls again and again bring it down to the smallest, not below.
  PageOutbox outbox(kMax, 8 * kMax, milliseconds(20));
  for (int i = 0; i < 20; ++i) outbox.call_took(outbox.bytes_per_call(), milliseconds(40));
  EXPECT_NEAR(static_cast<double>(outbox.bytes_per_call()), static_cast<double>(kMin), 1024.0);
  for (int n = 0; n < 100; ++n) outbox.push_event(sized_event(n, 1000));
  EXPECT_LE(outbox.take_call().bytes, outbox.bytes_per_call());
}

// A page with time to spare gets larger batches than the first ones, each
// at most twice the last, up to the largest; a slow call brings them back.
TEST(PageOutbox, BatchesGrowFromTheFirstSizeWhileThePageHasTimeToSpare) {
  using std::chrono::milliseconds;
  constexpr std::size_t kFirst = 128u << 10, kMax = 1u << 20;
  PageOutbox outbox(kMax, 3 * kMax, milliseconds(100), kFirst);
  EXPECT_EQ(outbox.bytes_per_call(), kFirst);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 5; ++i) {
    outbox.call_took(outbox.bytes_per_call(), milliseconds(5));
    sizes.push_back(outbox.bytes_per_call());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2 * kFirst, 4 * kFirst, kMax, kMax, kMax}));
  // A call that ran as long as asked keeps the size; one twice as long
  // takes it three quarters of the way there.
  outbox.call_took(kMax, milliseconds(100));
  EXPECT_EQ(outbox.bytes_per_call(), kMax);
  outbox.call_took(kMax, milliseconds(200));
  EXPECT_EQ(outbox.bytes_per_call(), kMax / 2 + kMax / 4);
  // A full outbox gives a batch of that size.
  for (int n = 0; outbox.room() > 0; ++n) outbox.push_event(sized_event(n, 1000));
  EXPECT_EQ(outbox.take_call().bytes, 786u * 1000);
}

TEST(EventQueue, IsBoundedInBytesForTheProducersThatWait) {
  EventQueue queue(200);
  const auto event = [](int n) { return QueuedEvent{"", "log", Json{{"message", std::string(30, 'a' + n)}}}; };
  const std::size_t each = event_bytes(event(0));
  EXPECT_GT(each, 30u);
  EXPECT_LT(each, 60u);
  EXPECT_TRUE(queue.wait_for_room(std::chrono::milliseconds(0)));
  for (int n = 0; n < 4; ++n) queue.push(event(n));
  EXPECT_EQ(queue.bytes(), 4 * each);
  EXPECT_FALSE(queue.wait_for_room(std::chrono::milliseconds(20))) << "full: a producer waits";

  // A producer that waits goes on once the main thread takes the events.
  std::atomic<bool> went_on{false};
  std::thread producer([&] {
    while (!queue.wait_for_room(std::chrono::milliseconds(10))) {
    }
    went_on = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(went_on);
  auto first = queue.take(each + 1);
  ASSERT_EQ(first.size(), 2u) << "the oldest, until the bytes asked for are reached";
  EXPECT_EQ(first[0].payload["message"], std::string(30, 'a'));
  EXPECT_EQ(first[1].bytes, each);
  producer.join();
  EXPECT_TRUE(went_on);
  EXPECT_EQ(queue.take(0).size(), 0u);
  auto rest = queue.take_all();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].payload["message"], std::string(30, 'd'));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.bytes(), 0u);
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

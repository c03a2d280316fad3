/*
 * Tests for starting the app while another copy already runs. The first InstanceStart::begin on a
 * folder gets a guard, and serve gives that guard a callback. Each later begin on the same folder
 * then hands its arguments and working folder to that callback instead of getting a guard. The
 * last test checks that decode_handoff refuses malformed text and that encode_handoff round-trips
 * a message.
 */
#include "shell/logic/single_instance.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/handoff_inbox.hpp"
#include "support/process_census.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

using testing::HandoffInbox;

TEST(SingleInstance, SecondStartHandsOverItsArgumentsAndFolder) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->guard);
  EXPECT_FALSE(first->handed_over);

  HandoffInbox inbox;
  // From here on, later starts on this folder hand over to the inbox's callback, and inbox.wait
  // returns what that callback was given.
  first->guard->serve(inbox.deliver());

  // A URL, non-ASCII text and embedded quotes check that each argument arrives unchanged.
  const Handoff second_args{{"/usr/bin/pelmora_dkz", "pelmora://start?id=1", "中文 \"quoted\""}, "/home/u/dir"};
  auto result = InstanceStart::begin(temp.path(), second_args);
  auto received = inbox.wait();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->handed_over);
  // A start that handed over gets no guard, so only the first start ever serves.
  EXPECT_FALSE(result->guard);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, second_args.args);
  EXPECT_EQ(received->cwd, second_args.cwd);
}

// Starts that hand over at the same moment reach `deliver` one after the
// other, never two at once.
TEST(SingleInstance, HandoffsArriveOneAtATime) {
  testing::TempDir temp;
  auto first = InstanceStart::begin(temp.path(), {});
  ASSERT_TRUE(first && first->guard);
  std::atomic<int> inside{0}, delivered{0};
  std::atomic<bool> overlapped{false};
  // The callback counts how many calls are inside it at once. The 100 ms sleep keeps each call
  // inside long enough that a concurrent second call would push the count above 1.
  first->guard->serve([&](Handoff) {
    if (++inside > 1) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --inside;
    ++delivered;
  });

  constexpr int kStarts = 4;
  std::vector<std::thread> starts;
  std::atomic<int> handed{0};
  for (int i = 0; i < kStarts; ++i)
    starts.emplace_back([&, i] {
      // Each thread passes its own argument, so the four handoffs are distinct messages.
      auto start = InstanceStart::begin(temp.path(), {{"start " + std::to_string(i)}, "/"});
      if (start && start->handed_over) ++handed;
    });
  for (auto& start : starts) start.join();
  EXPECT_EQ(handed.load(), kStarts);
  // The delivered count is polled, because the callbacks need not have finished their sleep when
  // the starts return.
  EXPECT_TRUE(testing::eventually([&] { return delivered == kStarts; }));
  EXPECT_FALSE(overlapped);
}

TEST(SingleInstance, HandoffMessages) {
  // Text that is not JSON, args holding a number instead of strings, and a message with no args
  // all decode to nothing.
  EXPECT_EQ(decode_handoff("not json"), std::nullopt);
  EXPECT_EQ(decode_handoff(R"({"args": [1]})"), std::nullopt);
  EXPECT_EQ(decode_handoff(R"({"cwd": "/"})"), std::nullopt);
  // A newline inside an argument must survive encoding and come back as it went in.
  auto decoded = decode_handoff(encode_handoff({{"a", "b\nc"}, "/"}));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->args, (std::vector<std::string>{"a", "b\nc"}));
  EXPECT_EQ(decoded->cwd, "/");
}

}  // namespace
}  // namespace pelmora::shell

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "system/tray_refresh.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using system::TrayRefresh;
using system::TrayTunnel;

// A main loop by hand: a clock that moves only when told, the posted tasks
// with their due times, and the menus put in the tray.
struct Loop {
  std::mutex mutex;
  TrayRefresh::Clock::time_point now{};
  std::vector<std::pair<TrayRefresh::Clock::time_point, std::function<void()>>> posted;
  std::vector<TrayTunnel> running;
  std::vector<system::TrayMenu> shown;

  TrayRefresh::Hooks hooks() {
    return {
        .post_to_main_after =
            [this](std::chrono::milliseconds delay, std::function<void()> task) {
              std::lock_guard<std::mutex> held(mutex);
              posted.emplace_back(now + delay, std::move(task));
            },
        .running = [this] { return running; },
        .show = [this](const system::TrayMenu& menu) { shown.push_back(menu); },
        .now = [this] { return now; },
    };
  }
  std::size_t pending() {
    std::lock_guard<std::mutex> held(mutex);
    return posted.size();
  }
  // Moves the clock on and runs the tasks due by then, in order.
  void advance(std::chrono::milliseconds by) {
    now += by;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> held(mutex);
        auto due = std::find_if(posted.begin(), posted.end(), [&](const auto& p) { return p.first <= now; });
        if (due == posted.end()) return;
        task = std::move(due->second);
        posted.erase(due);
      }
      task();
    }
  }
};

const system::TrayRefreshTiming kTiming{100ms, 1000ms};

TEST(TrayRefresh, ABurstFromManyThreadsEndsInOneRebuild) {
  Loop loop;
  TrayRefresh refresh(loop.hooks(), kTiming);
  for (int i = 0; i < 100; ++i) loop.running.push_back({std::to_string(i), "t"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) refresh.request();
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(loop.pending(), 1u);
  EXPECT_TRUE(loop.shown.empty());

  loop.advance(100ms);
  ASSERT_EQ(loop.shown.size(), 1u);
  EXPECT_EQ(loop.shown[0], system::build_tray_menu(loop.running));
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(TrayRefresh, WaitsForTheBurstToSettleButNotForever) {
  Loop loop;
  TrayRefresh refresh(loop.hooks(), kTiming);
  loop.running = {{"1", "a"}};
  refresh.request();
  loop.advance(60ms);
  refresh.request();  // the quiet period starts again
  loop.advance(60ms);
  EXPECT_TRUE(loop.shown.empty());
  loop.advance(40ms);
  EXPECT_EQ(loop.shown.size(), 1u);

  // Requests that never stop still get a rebuild once the longest wait is up.
  loop.running.push_back({"2", "b"});
  for (int i = 0; i < 19; ++i) {
    refresh.request();
    loop.advance(50ms);
  }
  EXPECT_EQ(loop.shown.size(), 1u);
  refresh.request();
  loop.advance(50ms);
  EXPECT_EQ(loop.shown.size(), 2u);
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(TrayRefresh, RebuildsOnlyWhenTheRunningSetChanged) {
  Loop loop;
  TrayRefresh refresh(loop.hooks(), kTiming);
  refresh.request();  // nothing runs: the tray already shows that
  loop.advance(100ms);
  EXPECT_TRUE(loop.shown.empty());

  loop.running = {{"10", "x"}, {"9", "y"}, {"link-a", ""}};
  refresh.request();
  loop.advance(100ms);
  ASSERT_EQ(loop.shown.size(), 1u);
  // Listed by id, numbers by value.
  EXPECT_EQ(loop.shown[0], system::build_tray_menu({{"9", "y"}, {"10", "x"}, {"link-a", ""}}));

  loop.running = {{"9", "y"}, {"link-a", ""}, {"10", "x"}};  // same set, other order
  refresh.request();
  loop.advance(100ms);
  EXPECT_EQ(loop.shown.size(), 1u);

  loop.running = {{"9", "renamed"}, {"link-a", ""}, {"10", "x"}};
  refresh.request();
  loop.advance(100ms);
  EXPECT_EQ(loop.shown.size(), 2u);

  loop.running.clear();
  refresh.request();
  loop.advance(100ms);
  ASSERT_EQ(loop.shown.size(), 3u);
  EXPECT_EQ(loop.shown.back(), system::build_tray_menu({}));
}

TEST(TrayRefresh, ATaskLeftAfterTheRefreshWentDoesNothing) {
  Loop loop;
  {
    TrayRefresh refresh(loop.hooks(), kTiming);
    loop.running = {{"1", ""}};
    refresh.request();
  }
  loop.advance(100ms);
  EXPECT_TRUE(loop.shown.empty());
}

}  // namespace
}  // namespace pelmora

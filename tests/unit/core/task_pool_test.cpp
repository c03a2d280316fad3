#include "core/task_pool.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Tasks that post further tasks while the pool is being destroyed: the pool
// grows under the destructor's feet, and every task still runs.
TEST(TaskPool, ShutsDownWhileRunningTasksPost) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ran{0};
    std::atomic<bool> closing{false};
    std::optional<TaskPool> pool(std::in_place, 64);
    TaskPool* raw = &*pool;
    for (int i = 0; i < 4; ++i)
      raw->post([&, raw] {
        while (!closing) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int j = 0; j < 16; ++j)
          raw->post([&, raw] {
            raw->post([&] { ++ran; });
            ++ran;
          });
        ++ran;
      });
    closing = true;
    pool.reset();
    EXPECT_EQ(ran.load(), 4 + 4 * 16 * 2) << "round " << round;
  }
}

TEST(TaskPool, RunsEveryTaskWithAFewWorkers) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(2);
    for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace pelmora

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora {

// The shared worker pool on which asynchronous commands run. Commands may
// block for minutes (a login wait, a download), so the pool grows a worker
// whenever none is idle, up to `max_threads`. Tasks are not tracked or
// cancelled; the destructor finishes the queued ones (also those that
// running tasks post meanwhile) and joins every worker.
class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads = 64);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pelmora

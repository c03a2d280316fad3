#include "core/task_pool.hpp"

namespace pelmora {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
  std::unique_lock<std::mutex> held(mutex_);
  stopping_ = true;
  // A running task may still post and so add workers: the list is taken
  // under the lock, joined without it, and looked at again until it stays
  // empty.
  while (!workers_.empty()) {
    std::vector<std::thread> joining;
    joining.swap(workers_);
    held.unlock();
    wake_.notify_all();
    for (auto& worker : joining) worker.join();
    held.lock();
  }
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && workers_.size() < max_threads_) {
      workers_.emplace_back([this] { run(); });
      return;
    }
  }
  wake_.notify_one();
}

void TaskPool::run() {
  std::unique_lock<std::mutex> held(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(held, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    held.unlock();
    task();
    held.lock();
  }
}

}  // namespace pelmora

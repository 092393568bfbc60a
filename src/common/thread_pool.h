// A pool of worker threads that grows on demand up to a limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/host_services.h"

namespace nuvok {

class ThreadPool {
 public:
  // Threads are named `name` (cut to 15 bytes); at most max_threads run at once.
  ThreadPool(std::string name, std::size_t max_threads);
  ~ThreadPool();  // finishes queued tasks, then joins
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void worker_loop();

  std::string name_;
  std::size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The process's two pools behind the TaskRunner interface.
class PoolTaskRunner : public TaskRunner {
 public:
  PoolTaskRunner();
  void spawn(std::function<void()> task) override { tasks_.submit(std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { blocking_.submit(std::move(task)); }

 private:
  ThreadPool tasks_;
  ThreadPool blocking_;
};

}  // namespace nuvok

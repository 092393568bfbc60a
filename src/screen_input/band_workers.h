// A few long-lived threads that run one job over bands of rows: the caller's
// thread takes band 0, the workers the others, and `run` returns when all are
// done. Threads start on the first job that has more than one band.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nuvok {

class BandWorkers {
 public:
  // At most `max_bands` bands run side by side (the caller's thread counts).
  explicit BandWorkers(uint32_t max_bands);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  uint32_t max_bands() const { return max_bands_; }
  // Calls job(0) .. job(bands - 1), bands <= max_bands(), side by side. Jobs
  // on the workers must not throw; one thrown on the caller's thread comes
  // out of run() once the workers are done.
  void run(uint32_t bands, const std::function<void(uint32_t)>& job);

  // Bands for the stream's resizer: up to four, never more than the cores.
  static uint32_t default_bands();

 private:
  void worker(uint32_t index);

  const uint32_t max_bands_;
  std::mutex mu_;
  std::condition_variable start_cv_;
  std::condition_variable done_cv_;
  std::vector<std::thread> threads_;
  const std::function<void(uint32_t)>* job_ = nullptr;
  uint32_t helpers_ = 0;  // workers taking part in the current round
  uint64_t round_ = 0;
  uint32_t pending_ = 0;
  bool stopping_ = false;
};

}  // namespace nuvok

#include "screen_input/band_workers.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "screen_input/texts.h"

namespace nuvok {

BandWorkers::BandWorkers(uint32_t max_bands) : max_bands_(std::max<uint32_t>(1, max_bands)) {}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  start_cv_.notify_all();
  for (auto& t : threads_) t.join();
}

uint32_t BandWorkers::default_bands() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<uint32_t>(cores / 2, 1, 4);
}

void BandWorkers::run(uint32_t bands, const std::function<void(uint32_t)>& job) {
  bands = std::clamp<uint32_t>(bands, 1, max_bands_);
  uint32_t helped = 0;  // bands 1..helped run on workers
  if (bands > 1) {
    std::lock_guard lock(mu_);
    try {
      while (threads_.size() + 1 < bands) {
        const uint32_t index = static_cast<uint32_t>(threads_.size()) + 1;
        threads_.emplace_back([this, index] { worker(index); });
      }
    } catch (const std::system_error&) {
      // No more threads to be had: the bands without one run on this thread.
    }
    helped = std::min<uint32_t>(bands - 1, static_cast<uint32_t>(threads_.size()));
    job_ = &job;
    helpers_ = helped;
    pending_ = helped;
    ++round_;
  }
  if (helped > 0) start_cv_.notify_all();
  std::exception_ptr failed;
  try {
    job(0);
    for (uint32_t b = helped + 1; b < bands; ++b) job(b);
  } catch (...) {
    failed = std::current_exception();  // the workers still use the job: wait for them first
  }
  if (helped > 0) {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
  }
  if (failed) std::rethrow_exception(failed);
}

void BandWorkers::worker(uint32_t index) {
  ::pthread_setname_np(::pthread_self(), screen_texts::kResizeThreadName);
  uint64_t seen = 0;
  std::unique_lock lock(mu_);
  for (;;) {
    start_cv_.wait(lock, [&] { return stopping_ || round_ != seen; });
    if (stopping_) return;
    seen = round_;
    if (index > helpers_) continue;  // not needed this time
    const auto* job = job_;
    lock.unlock();
    (*job)(index);
    lock.lock();
    if (--pending_ == 0) done_cv_.notify_one();
  }
}

}  // namespace nuvok

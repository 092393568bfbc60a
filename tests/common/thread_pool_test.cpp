#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace nuvok {
namespace {

TEST(ThreadPool, RunsEveryTaskAndSurvivesAThrowingOne) {
  std::atomic<int> done{0};
  {
    ThreadPool pool("test-pool", 4);
    pool.submit([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 100; ++i) pool.submit([&] { ++done; });
  }  // the destructor drains the queue
  EXPECT_EQ(done.load(), 100);
}

TEST(ThreadPool, BlockedTasksDoNotStarveOthersWhileThreadsRemain) {
  ThreadPool pool("test-pool", 3);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  pool.submit([gate] { gate.wait(); });
  pool.submit([gate] { gate.wait(); });
  std::promise<int> third;
  pool.submit([&] { third.set_value(7); });
  EXPECT_EQ(third.get_future().get(), 7);
  release.set_value();
}

}  // namespace
}  // namespace nuvok

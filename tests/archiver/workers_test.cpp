// The process's worker threads: tasks of a group run at once, each on a
// thread of its own (so tasks that wait for each other never starve), the
// group waits for all of them, and a later group is served by the threads
// an earlier one left waiting instead of new ones.
#include "archiver/ZipWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace archiver {
namespace {

// count tasks that each wait until all have started (a guard keeps a fault
// from hanging the test); returns the threads they ran on.
std::set<std::thread::id> Meet(int count, bool& allMet, const std::function<void()>& each = {}) {
  std::mutex mutex;
  std::condition_variable met;
  int arrived = 0;
  std::set<std::thread::id> threads;
  allMet = true;
  {
    TTaskGroup group;
    for (int i = 0; i < count; ++i) {
      group.Start([&] {
        std::unique_lock<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        if (each) each();
        ++arrived;
        met.notify_all();
        if (!met.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == count; })) allMet = false;
      });
    }
  }  // the group waits for its tasks here
  EXPECT_EQ(arrived, count);
  return threads;
}

TEST(WorkersTest, TasksRunAtOnceAndLaterGroupsReuseTheThreads) {
  bool allMet = false;
  const std::set<std::thread::id> first = Meet(12, allMet);
  EXPECT_TRUE(allMet);
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(first.count(std::this_thread::get_id()), 0u);

  // The threads go back to waiting a moment after their tasks return; a
  // later group finds them there.
  bool reused = false;
  for (int attempt = 0; attempt < 200 && !reused; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::set<std::thread::id> later = Meet(4, allMet);
    reused = allMet && std::all_of(later.begin(), later.end(), [&](std::thread::id id) { return first.count(id) > 0; });
  }
  EXPECT_TRUE(reused);
}

TEST(WorkersTest, WaitReturnsOnceEveryTaskHasReturned) {
  std::atomic<int> done{0};
  TTaskGroup group;
  for (int i = 0; i < 8; ++i) {
    group.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++done;
    });
  }
  group.Wait();
  EXPECT_EQ(done.load(), 8);
  group.Start([&] { ++done; });
  group.Wait();
  EXPECT_EQ(done.load(), 9);
}

// Threads kept for the process are there before any task, and outlive the
// while after which a thread without work ends.
TEST(WorkersTest, KeptThreadsServeTasksLongAfterTheirLastOne) {
  // A thread's own mark: a new thread, even one the system gives an old
  // thread's id, starts without it.
  static thread_local bool marked = false;
  KeepThreads(3);
  bool allMet = false;
  Meet(3, allMet, [] { marked = true; });
  ASSERT_TRUE(allMet);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));  // past the five seconds a thread waits
  int onMarked = 0;
  Meet(3, allMet, [&] { onMarked += marked; });
  EXPECT_TRUE(allMet);
  EXPECT_EQ(onMarked, 3);
}

}  // namespace
}  // namespace archiver

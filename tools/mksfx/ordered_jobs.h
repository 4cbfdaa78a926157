// Runs numbered jobs on worker threads and hands their results to the calling thread strictly
// in job order, so what is written does not depend on how many threads ran or how they raced.
//
// RunInOrder(count, threads, budget, cost, work, consume): work(i) runs on one of `threads`
// worker threads (at least one); consume(i, result) runs on the calling thread for i = 0, 1,
// ... count - 1. A job starts only while the cost (bytes) of the jobs started and not yet
// consumed stays within `budget`, or when none is pending at all, so memory stays bounded
// however large the input and however fast the workers are. The first exception thrown by
// work or consume stops the remaining jobs (those already running finish) and is rethrown to
// the caller once every worker has ended.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sfx::mksfx {

template <class Result>
void RunInOrder(size_t count, unsigned threads, uint64_t budget,
                const std::function<uint64_t(size_t)>& cost,
                const std::function<Result(size_t)>& work,
                const std::function<void(size_t, Result&)>& consume) {
  std::mutex lock;
  std::condition_variable changed;
  size_t next = 0;          // the next job to start
  uint64_t pending = 0;     // cost of the jobs started and not yet consumed
  std::map<size_t, Result> finished;
  std::exception_ptr failure;

  auto worker = [&] {
    for (;;) {
      size_t job;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] {
          return failure || next == count || pending == 0 || pending + cost(next) <= budget;
        });
        if (failure || next == count) return;
        job = next++;
        pending += cost(job);
      }
      try {
        Result r = work(job);
        std::lock_guard<std::mutex> hold(lock);
        finished.emplace(job, std::move(r));
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (!failure) failure = std::current_exception();
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  for (unsigned t = 0; t < (threads ? threads : 1); ++t) pool.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    Result r;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return failure || finished.count(i) != 0; });
      if (failure) break;
      r = std::move(finished[i]);
      finished.erase(i);
    }
    try {
      consume(i, r);
    } catch (...) {
      std::lock_guard<std::mutex> hold(lock);
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      pending -= cost(i);
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!failure) next = count;
  }
  changed.notify_all();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sfx::mksfx

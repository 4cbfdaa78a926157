// The progress bar on standard error: the share of content bytes packed and the entry being
// packed. It appears once packing has taken half a second, or at once before an entry large
// enough to take that long by itself; it is redrawn at most ten times a second and erased when
// the bar is destroyed. A disabled bar prints nothing. Single-threaded: the writing thread
// alone reports progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sfx::mksfx {

class ProgressBar {
 public:
  ProgressBar(bool enabled, uint64_t total);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // An entry of `size` content bytes starts.
  void Begin(const std::string& name, uint64_t size);
  // `bytes` more content bytes are packed.
  void Advance(uint64_t bytes);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(bool now);

  bool enabled_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool drawn_ = false;
  std::string name_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_ = start_;
};

}  // namespace sfx::mksfx

/*
 * Keeps one line of standard error up to date by blanking it and printing it anew. Begin and
 * Advance record the state and leave it to Draw to decide whether a redraw is due; the destructor
 * blanks the line only if something was drawn.
 */
#include "tools/mksfx/progress.h"

#include <algorithm>
#include <cstdio>

namespace sfx::mksfx {
namespace {

constexpr int BarWidth = 30;
constexpr size_t NameWidth = 32;
// The fixed text around bar and name takes 14 columns at 100%, so 16 leaves two spare.
constexpr int LineWidth = BarWidth + static_cast<int>(NameWidth) + 16;
constexpr uint64_t LargeEntry = 8 << 20;

}  // namespace

// A total of 0 becomes 1, because Draw divides by it.
ProgressBar::ProgressBar(bool enabled, uint64_t total)
    : enabled_(enabled), total_(total ? total : 1) {}

ProgressBar::~ProgressBar() {
  if (drawn_) std::fprintf(stderr, "\r%*s\r", LineWidth, "");
}

void ProgressBar::Begin(const std::string& name, uint64_t size) {
  // A longer name keeps its last 29 bytes behind "...", 32 in all.
  name_ = name.size() > NameWidth ? "..." + name.substr(name.size() - (NameWidth - 3)) : name;
  Draw(size >= LargeEntry);
}

void ProgressBar::Advance(uint64_t bytes) {
  done_ += bytes;
  Draw(false);
}

void ProgressBar::Draw(bool now) {
  if (!enabled_) return;
  const auto t = Clock::now();
  if (!now && (t - start_ < std::chrono::milliseconds(500) ||
               t - last_ < std::chrono::milliseconds(100))) {
    return;
  }
  last_ = t;
  drawn_ = true;
  // The clamp keeps the bar within its 30 marks if more is reported than was planned. With 50 of
  // 200 bytes done, 30 * 50 / 200 gives 7 marks, and 25%.
  const uint64_t done = std::min(done_, total_);
  std::string bar(static_cast<size_t>(BarWidth * done / total_), '#');
  bar.resize(BarWidth, '.');
  std::fprintf(stderr, "\r%*s\rmksfx [%s] %3d%% %s", LineWidth, "", bar.c_str(),
               static_cast<int>(100 * done / total_), name_.c_str());
  std::fflush(stderr);
}

}  // namespace sfx::mksfx

// The progress bar. Time is only looked at every 64 KiB of work, so the
// bar costs nothing measurable in the loops that feed it.
#include "pack/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace sfx::pack {
namespace {

// The bar waits kDelay before it first appears and then redraws at most once per kInterval. Since
// kDelay is longer, lastDraw_ starting at start_ never holds back the first draw.
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;
constexpr uint64_t kCheckEvery = 1 << 16;

}  // namespace

Progress::Progress(bool enabled, uint64_t total, std::string label)
    : enabled_(enabled && isatty(STDERR_FILENO)),
      total_(total),
      label_(std::move(label)),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::advance(uint64_t amount) {
  if (!enabled_) return;
  // The clock is read only when done_ crosses a multiple of kCheckEvery. At 65,000 done,
  // advance(1000) reaches 66,000 and crosses 65,536; a jump over several multiples still reads it
  // once.
  const uint64_t before = done_ / kCheckEvery;
  done_ += amount;
  if (done_ / kCheckEvery == before) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kDelay || now - lastDraw_ < kInterval) return;
  lastDraw_ = now;
  draw();
}

void Progress::draw() {
  // Overshoot is clamped to total_, and a total of 0 draws 0% with an empty bar rather than
  // dividing by zero. For example, 50 of 200 gives 25% and 7 of 30 marks.
  const uint64_t done = total_ && done_ > total_ ? total_ : done_;
  const int percent = total_ ? static_cast<int>(done * 100 / total_) : 0;
  const int filled = total_ ? static_cast<int>(done * kBarWidth / total_) : 0;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::fprintf(stderr, "\r[%s] %3d%% %s", bar.c_str(), percent, label_.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::finish() {
  if (!shown_) return;
  // The blanks cover the bar's 38 fixed columns plus the label. Clearing shown_ makes the
  // destructor's later call do nothing.
  std::fprintf(stderr, "\r%*s\r", kBarWidth + 8 + static_cast<int>(label_.size()), "");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace sfx::pack

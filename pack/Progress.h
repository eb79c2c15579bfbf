// A progress bar on stderr for work that takes a while. It appears only
// when stderr is a terminal and the work has run for half a second, is
// redrawn a few times a second, and is erased when the work ends, so
// scripted runs and quick runs stay silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace sfx::pack {

class Progress {
 public:
  // `enabled` false: never draws (also when stderr is no terminal).
  Progress(bool enabled, uint64_t total, std::string label);
  ~Progress();
  void advance(uint64_t amount);
  void finish();

 private:
  void draw();

  bool enabled_;
  uint64_t total_;
  uint64_t done_ = 0;
  std::string label_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace sfx::pack

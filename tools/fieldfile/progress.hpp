// A one-line progress indicator on standard error while a large file is read: bytes read and
// the total, updated a few times a second and erased at the end. Shown only when standard error
// is a terminal and the file is larger than 64 MiB.
#pragma once

#include <cstdint>

namespace fieldfile {

class progress {
 public:
  static constexpr std::int64_t least_size = std::int64_t{64} << 20;

  // fd is the file being read, from its start.
  explicit progress(int fd);
  ~progress();
  progress(const progress&) = delete;
  progress& operator=(const progress&) = delete;

  // Called once per value read; looks at the clock only every few thousand calls.
  void tick() {
    if (shown_ && --countdown_ == 0) update();
  }

 private:
  void update();

  int fd_;
  bool shown_ = false;
  std::int64_t total_ = 0;
  std::uint32_t countdown_ = 1;
  std::int64_t next_ns_ = 0;
  bool drawn_ = false;
};

}  // namespace fieldfile

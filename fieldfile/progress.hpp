// A one-line progress indicator on standard error while a large file is read: bytes read and
// the total, updated a few times a second and erased at the end. Shown only when standard error
// is a terminal and the file is larger than 64 MiB.
#pragma once

#include <cstdint>

namespace fieldfile {

// The line itself, for a reading of total bytes whose reader tells how far it has come.
class progress_line {
 public:
  static constexpr std::int64_t least_size = std::int64_t{64} << 20;

  // total: the file's size, or 0 when it is not a regular file.
  explicit progress_line(std::int64_t total);
  ~progress_line();
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  bool shown() const { return total_ > 0; }
  // Redraws the line with done bytes read, unless it was drawn less than a moment ago.
  void update(std::int64_t done);

 private:
  std::int64_t total_ = 0;
  std::int64_t next_ns_ = 0;
  bool drawn_ = false;
};

// The line for a reader of the file fd, which it reads from its start on: the position of fd
// tells how far it has come.
class progress {
 public:
  explicit progress(int fd);

  // Called once per value read; looks at the clock only every few thousand calls.
  void tick() {
    if (line_.shown() && --countdown_ == 0) update();
  }

 private:
  void update();

  int fd_;
  progress_line line_;
  std::uint32_t countdown_;
};

}  // namespace fieldfile

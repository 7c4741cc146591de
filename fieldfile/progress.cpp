/*
 * Draws and erases a progress line on standard error while a descriptor is read. Ticks are counted
 * first, then the file position is looked up, and the line is redrawn only once its clock interval
 * has passed too, which keeps the cost per value to a countdown.
 */
#include "fieldfile/progress.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace fieldfile {
namespace {

constexpr std::uint32_t ticks_between_looks = 4096;
constexpr std::int64_t ns_between_updates = 250'000'000;

std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The size of the regular file fd, or 0.
std::int64_t regular_size(int fd) {
  struct stat s {};
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return 0;
  return s.st_size;
}

}  // namespace

progress_line::progress_line(std::int64_t total) {
  // Returning here leaves total_ at 0, which shown() takes as off: tick() then stops counting and
  // update() returns before it would divide by total_.
  if (::isatty(STDERR_FILENO) != 1 || total <= least_size) return;
  total_ = total;
  next_ns_ = now_ns() + ns_between_updates;
}

void progress_line::update(std::int64_t done) {
  if (!shown()) return;
  const std::int64_t now = now_ns();
  if (now < next_ns_) return;
  next_ns_ = now + ns_between_updates;
  std::fprintf(stderr, "\rfieldfile: %lld of %lld MB read (%d %%)",
               static_cast<long long>(done / 1'000'000), static_cast<long long>(total_ / 1'000'000),
               static_cast<int>(done * 100 / total_));
  std::fflush(stderr);
  drawn_ = true;
}

progress_line::~progress_line() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

progress::progress(int fd) : fd_(fd), line_(regular_size(fd)), countdown_(ticks_between_looks) {}

void progress::update() {
  countdown_ = ticks_between_looks;
  const off_t read = ::lseek(fd_, 0, SEEK_CUR);
  if (read >= 0) line_.update(read);
}

}  // namespace fieldfile

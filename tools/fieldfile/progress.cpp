/*
 * Draws a progress line on standard error and erases it, provided the constructor finds a terminal
 * and a large regular file. Otherwise shown_ stays false and tick() never reaches update().
 * Updates are thinned twice, first by the countdown of ticks and then by the clock.
 */
#include "tools/fieldfile/progress.hpp"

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

}  // namespace

progress::progress(int fd) : fd_(fd) {
  struct stat s {};
  if (::isatty(STDERR_FILENO) != 1 || ::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) ||
      s.st_size <= least_size) {
    return;
  }
  shown_ = true;
  total_ = s.st_size;
  countdown_ = ticks_between_looks;
  next_ns_ = now_ns() + ns_between_updates;
}

void progress::update() {
  countdown_ = ticks_between_looks;
  const std::int64_t now = now_ns();
  if (now < next_ns_) return;
  next_ns_ = now + ns_between_updates;
  // Seeking by 0 from the current position returns the offset without moving it under the reader.
  const off_t read = ::lseek(fd_, 0, SEEK_CUR);
  if (read < 0) return;
  std::fprintf(stderr, "\rfieldfile: %lld of %lld MB read (%d %%)",
               static_cast<long long>(read / 1'000'000), static_cast<long long>(total_ / 1'000'000),
               static_cast<int>(read * 100 / total_));
  std::fflush(stderr);
  drawn_ = true;
}

progress::~progress() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

}  // namespace fieldfile

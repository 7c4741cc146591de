// How fieldfile check checks one file (its command line and its reports: check_report.cpp).
//
// Reads FILE as the checker of its encoding reads it for OP and recomputes every complete
// example it reads with that checker's arithmetic, finding every failing example where the
// checker names only the first, and keeping the numbers of the first K of them (--max).
//
// With N > 1 jobs (--jobs, the processors the process may run on unless given), a regular file
// is checked by N worker processes, so that the checkers' arithmetic keeps its program-wide
// registers, one set per process. One worker reads the file from its start; the others take its
// segments from the back, one at a time, as split.hpp tells, until they meet the first. The
// report is the same for every N: the parts' findings are joined in file order, and those after
// the part in which the reading ends are dropped.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/check_report.hpp"
#include "fieldfile/command.hpp"
#include "fieldfile/encodings.hpp"
#include "fieldfile/reading.hpp"
#include "fieldfile/split.hpp"

namespace fieldfile {
namespace {

// More workers than this gain nothing on any machine this runs on and cost a process each.
constexpr unsigned most_jobs = 256;
// The segments a file is cut into: several for each worker, so that a worker slowed by other
// work on its processor leaves more of them to the others, none of fewer than 1 KiB, and no
// more than can be shared in a few MiB. With one worker at the back, a segment fits in one
// block of the reader, a little to spare for the example that goes on into the next segment:
// the worker counts it where the reader reads it, and no byte of it is copied out of the page
// cache twice. With more, they take segments of up to 1 MiB, so that they seldom wait for each
// other, and count the bytes past the block as they read them.
constexpr std::size_t segments_per_job = 64;
constexpr std::int64_t least_segment = 1024;
constexpr std::int64_t longest_segment = std::int64_t{1} << 20;
constexpr auto one_block_segment =
    static_cast<std::int64_t>(harness::example_stream::block_size) - 1024;
constexpr std::size_t most_segments = std::size_t{1} << 16;
// A reading is looked at after about this many bytes (the progress line's), the front worker's
// after four segments at most, so that it takes only the segments it will soon come to.
constexpr double bytes_between_looks = 256 * 1024;
constexpr double segments_between_looks = 4;

// The processors this process may run on.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The examples read before the first look, so that the front worker takes its segments ahead
// long before the workers at the back could reach them.
constexpr std::uint64_t examples_before_first_look = 16;

// The examples to read before the next look, for a reading that has come offset bytes in
// checked examples: about `bytes`.
std::uint64_t examples_to_next_look(std::int64_t offset, std::uint64_t checked,
                                    double bytes = bytes_between_looks) {
  const double per_example = static_cast<double>(std::max<std::int64_t>(offset, 1)) /
                             static_cast<double>(std::max<std::uint64_t>(checked, 1));
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(bytes / per_example));
}

// The findings of a part that could not be read.
part_findings read_failure(int error) {
  part_findings f;
  f.end.what = reading_end::kind::read_error;
  f.end.error = error;
  return f;
}

// The findings of check(), a failure to find memory for what it finds counting as a read error.
template <class Check>
part_findings guarded(Check&& check) {
  try {
    return check();
  } catch (...) {
    return read_failure(ENOMEM);
  }
}

// The findings of a part, as a worker sends them to the checking process: a fixed header, the
// reason's bytes and the listed example numbers. The front part's also say where it met the
// parts from the back, and how their numbers are shifted.
struct wire_header {
  std::uint64_t part;
  std::uint8_t what;
  std::int32_t error;
  std::uint64_t examples, line, failed, listed, reason_size;
  std::uint64_t to;   // the parts from the back: the segment after the last of them
  std::uint64_t met;  // the front part: the first part from the back that follows it
  std::int64_t shift_examples, shift_lines;
  std::uint64_t feeds;  // the front part, when the parts from met on are to be found again
};

void write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(status_error);
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The findings of a part, or of the parts of segments that follow each other, with, for the
// front part, where it met the parts from the back.
struct sent_findings {
  part_findings found;
  std::uint64_t to = 0;
  std::uint64_t met = 0;
  std::int64_t shift_examples = 0, shift_lines = 0;
  std::uint64_t feeds = 0;  // the front part: when not 0, the file's line feeds, with which the
                            // parts from met on are found again
};

void send_findings(int fd, std::size_t part, const sent_findings& s) {
  const part_findings& f = s.found;
  const wire_header h{part,
                      static_cast<std::uint8_t>(f.end.what),
                      f.end.error,
                      f.end.examples,
                      f.end.line,
                      f.failed,
                      f.listed.size(),
                      f.end.reason.size(),
                      s.to,
                      s.met,
                      s.shift_examples,
                      s.shift_lines,
                      s.feeds};
  write_all(fd, &h, sizeof h);
  write_all(fd, f.end.reason.data(), f.end.reason.size());
  write_all(fd, f.listed.data(), f.listed.size() * sizeof f.listed[0]);
}

// Reads exactly size bytes from fd; false when the pipe ends first.
bool read_exactly(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The findings of a file, joined in file order from those of its parts.
struct file_findings {
  part_findings joined;
  bool lost_worker = false;
};

// The findings received from the workers: the front part's, and those of the parts from the
// back, joined as they come wherever they follow each other, so that what is kept is a few runs
// of segments however many segments there are. The parts from the back are joined numbered
// from the file's end; the front part's findings tell how to number them from its start.
class collected_findings {
 public:
  collected_findings(std::size_t count, std::uint64_t most_listed)
      : count_(count), most_listed_(most_listed) {}

  std::size_t count() const { return count_; }

  void add(std::size_t first, sent_findings s) {
    if (first == 0) {
      front_ = std::move(s);
      return;
    }
    if (const auto next = runs_.find(s.to); next != runs_.end()) {
      absorb(s, std::move(next->second));
      runs_.erase(next);
    }
    if (auto after = runs_.lower_bound(first); after != runs_.begin()) {
      if (sent_findings& before = std::prev(after)->second; before.to == first) {
        absorb(before, std::move(s));
        return;
      }
    }
    runs_.emplace(first, std::move(s));
  }

  // The front part's findings, when they have come.
  std::optional<sent_findings>& front() { return front_; }

  // All the findings, in file order, up to the part in which the reading ends: front's, and
  // those of the parts from the back that follow it.
  file_findings joined(std::optional<sent_findings> front) {
    file_findings all;
    if (!front) {
      all.lost_worker = true;
      return all;
    }
    if (!join_findings(all.joined, std::move(front->found), most_listed_)) return all;
    const auto back = runs_.find(front->met);
    if (back == runs_.end() || back->second.to != count_) {  // a worker ended before it sent them
      all.lost_worker = true;
      return all;
    }
    back->second.found.shift(front->shift_examples, front->shift_lines);
    join_findings(all.joined, std::move(back->second.found), most_listed_);
    return all;
  }

 private:
  // Joins next, the run that follows first, to it.
  void absorb(sent_findings& first, sent_findings next) const {
    join_following(first.found, std::move(next.found), most_listed_);
    first.to = next.to;
  }

  std::size_t count_;
  std::uint64_t most_listed_;
  std::optional<sent_findings> front_;
  std::map<std::size_t, sent_findings> runs_;  // by their first segment
};

// Receives the findings of a part from fd into found; false at the end of the pipe, or when a
// worker ended in the middle of its findings.
bool receive_findings(int fd, collected_findings& found) {
  wire_header h{};
  if (!read_exactly(fd, &h, sizeof h) || h.part >= found.count()) return false;
  sent_findings s;
  part_findings& f = s.found;
  f.end.what = static_cast<reading_end::kind>(h.what);
  f.end.error = h.error;
  f.end.examples = h.examples;
  f.end.line = h.line;
  f.failed = h.failed;
  f.end.reason.resize(h.reason_size);
  f.listed.resize(h.listed);
  if (!read_exactly(fd, f.end.reason.data(), h.reason_size) ||
      !read_exactly(fd, f.listed.data(), h.listed * sizeof f.listed[0])) {
    return false;
  }
  s.to = h.to;
  s.met = h.met;
  s.shift_examples = h.shift_examples;
  s.shift_lines = h.shift_lines;
  s.feeds = h.feeds;
  found.add(h.part, std::move(s));
  return true;
}

// What the workers share, in memory mapped for all of them: the segments not yet taken, whether
// the front worker reads on to the end of the file (so that no more are needed from the back),
// and for each segment taken from the back, its line feeds and the part that starts in it, each
// published as soon as it is known, and the bytes read, for the progress line.
struct shared_state {
  // A segment's line feeds, and its part.
  struct published {
    enum state : std::uint8_t { not_yet, done, failed };
    std::atomic<std::uint8_t> state;
    int error;  // failed: the error number
  };
  struct segment {
    published counted;
    std::uint64_t feeds;  // counted
    published found;
    back_part part;  // found
    std::atomic<std::int64_t> bytes_read;
  };
  // The segments not taken: [front, back), front in the low half, back in the high half.
  std::atomic<std::uint64_t> untaken;
  std::atomic<bool> front_reads_on;
  segment segments[1];  // one per segment

  static std::size_t size_for(std::size_t count) {
    return sizeof(shared_state) + (count - 1) * sizeof(segment);
  }

  // Takes the next segment from the front or from the back; nothing when none is left.
  std::optional<std::size_t> take(bool from_back) {
    std::uint64_t u = untaken.load();
    for (;;) {
      const std::uint64_t front = u & 0xFFFF'FFFF, back = u >> 32;
      if (front >= back) return std::nullopt;
      const std::uint64_t rest = from_back ? u - (std::uint64_t{1} << 32) : u + 1;
      if (untaken.compare_exchange_weak(u, rest)) return from_back ? back - 1 : front;
    }
  }

  static void publish(published& p, bool done) {
    p.error = done ? 0 : errno;
    p.state.store(done ? published::done : published::failed, std::memory_order_release);
  }
  // Waits until p is published; false when it could not be known, with errno set.
  static bool wait_for(const published& p) {
    // The segment was taken before, and is read and counted in microseconds: waits for it on
    // the processor a little, then sleeps a little longer each time, up to a fraction of a
    // millisecond, so that a long wait takes little from the processors it shares.
    std::uint8_t s = 0;
    for (int spins = 0; spins < 2000; ++spins) {
      if ((s = p.state.load(std::memory_order_acquire)) != published::not_yet) break;
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
    long nap = 20'000;
    while ((s = p.state.load(std::memory_order_acquire)) == published::not_yet) {
      const timespec moment{0, nap};
      ::nanosleep(&moment, nullptr);
      nap = std::min(nap * 2, 320'000L);
    }
    if (s == published::done) return true;
    errno = p.error;
    return false;
  }
};

class shared_memory {
 public:
  // first: the first segment to take, the one after the front worker's.
  shared_memory(std::size_t count, std::size_t first) : size_(shared_state::size_for(count)) {
    void* m = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw file_error{"check: shared memory", errno};
    state_ = static_cast<shared_state*>(m);  // zeros, as mmap gives it
    state_->untaken.store(std::uint64_t{count} << 32 | first);
  }
  ~shared_memory() { ::munmap(state_, size_); }
  shared_memory(const shared_memory&) = delete;
  shared_memory& operator=(const shared_memory&) = delete;

  shared_state& operator*() const { return *state_; }
  shared_state* operator->() const { return state_; }

 private:
  std::size_t size_;
  shared_state* state_;
};

// The file as the workers read it.
struct split_file {
  int fd;  // open at its start
  file_segments segments;
  counted_from_end count;
};

// Opens the file anew, at offset, so that a part has a position of its own; -1 when it cannot.
int open_at(const char* path, std::int64_t offset) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && ::lseek(fd, offset, SEEK_SET) != offset) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The front worker: reads the file from its start, taking the segments it comes to from the
// front, until it comes to one taken from the back. Unless it has read past that segment's
// part, it then reads up to it when the line feeds counted both ways agree there, or up to the
// first example boundary after the segment's start when they do not, the parts from there on
// to be found and checked again; otherwise, to the end of the file.
[[noreturn]] void work_from_front(const check_options& o, encoding e, const split_file& file,
                                  shared_state& shared, int out) {
  const std::uint64_t per = file.count.lines_per_example();
  const std::size_t count = file.segments.count();
  std::size_t taken_to = 1;  // the segments before it are this worker's
  const double look_bytes = std::min(
      bytes_between_looks, segments_between_looks * static_cast<double>(file.segments.longest()));
  const auto ahead =
      static_cast<std::size_t>(2 + 2 * look_bytes / static_cast<double>(file.segments.longest()));
  bool met = false;
  sent_findings s;
  s.met = count;
  // Meets the parts from the back at the first of them, unless the reading has gone past it.
  const auto meet_back = [&](std::int64_t offset, std::uint64_t checked) -> std::uint64_t {
    met = true;
    if (shared_state::wait_for(shared.segments[taken_to].found)) {
      const back_part& at = shared.segments[taken_to].part;
      if (at.part.offset >= offset) {
        if (const auto m = meet(file.fd, file.segments.size(), offset, checked * per, at, per)) {
          s.met = taken_to;
          s.shift_examples = m->shift_examples;
          s.shift_lines = m->shift_lines;
          return checked + m->examples;
        }
        // The counts disagree: the parts from the back are found again, with all the line
        // feeds of the file counted, once this part has read up to the first of them.
        shared.front_reads_on.store(true);
        std::uint64_t from_k = 0;
        for (std::size_t j = taken_to; j < count; ++j) {
          if (!shared_state::wait_for(shared.segments[j].counted)) return file_part::to_the_end;
          from_k += shared.segments[j].feeds;
        }
        if (const auto r =
                renumber(file.fd, file.segments, taken_to, offset, checked * per, from_k, per)) {
          s.met = taken_to;
          s.feeds = r->feeds;
          return checked + r->examples;
        }
      }
    }
    shared.front_reads_on.store(true);
    return file_part::to_the_end;
  };
  std::uint64_t examples = file_part::to_the_end;
  const part_watch watch = [&](std::int64_t offset, std::uint64_t checked, std::uint64_t& next) {
    shared.segments[0].bytes_read.store(offset, std::memory_order_relaxed);
    next = examples_to_next_look(offset, checked, look_bytes);
    // Takes the segments up to those it may come to before the next look.
    while (!met && taken_to < count && taken_to <= file.segments.holding(offset) + ahead) {
      if (shared.take(false)) {
        ++taken_to;
      } else {
        examples = meet_back(offset, checked);
      }
    }
    if (!met && taken_to == count) {  // the whole file is this worker's
      met = true;
      shared.front_reads_on.store(true);
    }
    return examples;
  };
  const int fd = open_at(o.path, 0);
  s.found = fd < 0 ? read_failure(errno) : guarded([&] {
    return check_part(fd, e, o.op, {}, o.most_listed, watch, examples_before_first_look);
  });
  if (s.found.end.what != reading_end::kind::not_ended) shared.front_reads_on.store(true);
  send_findings(out, 0, s);
  ::_exit(status_clean);
}

// A worker at the back: takes the last segment not yet taken, reads and counts it, finds the
// part that starts in it once the line feeds after it are known, publishes that, then checks
// the part; until none is left or the front worker reads on to the end. The findings of
// segments it takes one after another are sent as one.
[[noreturn]] void work_from_back(const check_options& o, encoding e, const split_file& file,
                                 shared_state& shared, int out) {
  const int fd = open_at(o.path, 0);
  if (fd < 0) ::_exit(status_clean);  // the others, or the front worker, take its segments
  part_checker checker(fd, e, o.op, o.most_listed);
  std::optional<sent_findings> run;  // of the segments [first, run->to)
  std::size_t first = 0;
  const auto send_run = [&] {
    if (run) send_findings(out, first, *run);
    run.reset();
  };
  // The line feeds from segment known_from to the end of the file, summed from the counts of
  // the segments after each one taken, as they are published.
  std::size_t known_from = file.segments.count();
  std::uint64_t feeds_after = 0;
  while (!shared.front_reads_on.load()) {
    const std::optional<std::size_t> taken = shared.take(true);
    if (!taken) break;
    const std::size_t j = *taken;
    if (run && j + 1 != first) send_run();
    shared_state::segment& segment = shared.segments[j];

    std::string_view bytes;
    bool known = count_segment(checker, file.fd, file.segments, j, bytes, segment.feeds);
    shared_state::publish(segment.counted, known);
    for (; known && known_from > j + 1; --known_from) {
      const shared_state::segment& later = shared.segments[known_from - 1];
      if (!(known = shared_state::wait_for(later.counted))) break;
      feeds_after += later.feeds;
    }
    std::optional<back_part> found;
    if (known) {
      found =
          find_back_part(file.fd, file.segments, j, bytes, segment.feeds, feeds_after, file.count);
    }
    if (found) segment.part = *found;
    shared_state::publish(segment.found, found.has_value());
    sent_findings s;
    if (!found) {
      s.found = read_failure(errno);  // the reading ends here
    } else {
      feeds_after += segment.feeds;
      known_from = j;
      if (shared.front_reads_on.load()) break;
      s.found = checker.move_to(found->part.offset)
                    ? guarded([&] { return checker.check(found->part); })
                    : read_failure(errno);
      segment.bytes_read.store(file.segments.start(j + 1) - file.segments.start(j),
                               std::memory_order_relaxed);
    }
    s.to = j + 1;
    if (run) {
      join_following(s.found, std::move(run->found), o.most_listed);
      s.to = run->to;
    }
    run = std::move(s);
    first = j;
    if (!found) break;
  }
  send_run();
  ::_exit(status_clean);
}

// Checks the segments of a file in `jobs` worker processes into found: with front, one reads
// from the file's start and the others take the segments from the back, from segment 1 on;
// without, they all take them from the back, from segment first on, the front part's findings
// known already. False when a worker was lost.
bool run_workers(const check_options& o, unsigned jobs, encoding e, const split_file& file,
                 bool front, std::size_t first, collected_findings& found) {
  const std::size_t count = file.segments.count();
  const shared_memory shared(count, first);
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  std::vector<pid_t> workers;
  std::vector<pollfd> pipes;
  const std::size_t workers_needed = (front ? 1 : 0) + count - first;
  for (std::size_t w = 0; w < std::min<std::size_t>(jobs, workers_needed); ++w) {
    int ends[2];
    if (::pipe(ends) != 0) throw file_error{"check: pipe", errno};
    const pid_t pid = ::fork();
    if (pid < 0) throw file_error{"check: fork", errno};
    if (pid == 0) {
      // A worker ends with the process that waits for it, however that one ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(status_error);
      ::close(ends[0]);
      for (const pollfd& p : pipes)
        ::close(p.fd);
      if (w == 0 && front) work_from_front(o, e, file, *shared, ends[1]);
      work_from_back(o, e, file, *shared, ends[1]);
    }
    ::close(ends[1]);
    workers.push_back(pid);
    pipes.push_back({ends[0], POLLIN, 0});
  }

  bool lost = false;
  {
    progress_line shown(file.segments.size());
    for (std::size_t open = pipes.size(); open > 0 && !lost;) {
      const int ready = ::poll(pipes.data(), pipes.size(), 250);
      if (shown.shown()) {
        std::int64_t done = 0;
        for (std::size_t j = 0; j < count; ++j)
          done += shared->segments[j].bytes_read.load(std::memory_order_relaxed);
        shown.update(std::min(done, file.segments.size()));
      }
      if (ready <= 0) continue;
      for (std::size_t w = 0; w < pipes.size(); ++w) {
        pollfd& p = pipes[w];
        if (p.fd < 0 || p.revents == 0) continue;
        if (receive_findings(p.fd, found)) continue;
        ::close(p.fd);
        p.fd = -1;
        --open;
        // A worker that did not end of itself leaves the others waiting for what it took.
        int status = 0;
        while (::waitpid(workers[w], &status, 0) < 0 && errno == EINTR) {
        }
        workers[w] = 0;
        lost = lost || !WIFEXITED(status) || WEXITSTATUS(status) != status_clean;
      }
    }
  }
  for (const pid_t pid : workers) {
    if (pid == 0) continue;
    if (lost) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return !lost;
}

// Checks a file of several segments in `jobs` worker processes, and joins their findings. When
// the front worker finds that the file does not hold a whole number of examples, the parts
// after its own are checked again, found with the file's line feeds, which it has counted.
file_findings check_parts(const check_options& o, unsigned jobs, encoding e, const split_file& file,
                          bool ends_with_line_feed) {
  collected_findings found(file.segments.count(), o.most_listed);
  if (!run_workers(o, jobs, e, file, true, 1, found)) return {{}, true};
  std::optional<sent_findings> front = std::move(found.front());
  if (front && front->feeds != 0 && front->found.end.what == reading_end::kind::not_ended) {
    const split_file again{file.fd, file.segments,
                           counted_from_end::of_feeds(front->feeds, ends_with_line_feed,
                                                      file.count.lines_per_example())};
    collected_findings found_again(file.segments.count(), o.most_listed);
    if (!run_workers(o, jobs, e, again, false, front->met, found_again)) return {{}, true};
    return found_again.joined(std::move(front));
  }
  return found.joined(std::move(front));
}

// Checks the whole file in this process, as one part, with the progress line for a regular file.
file_findings check_whole(const check_options& o, encoding e, int fd, std::int64_t size) {
  progress_line shown(size);
  const part_watch watch = [&](std::int64_t offset, std::uint64_t checked, std::uint64_t& next) {
    shown.update(offset);
    next = examples_to_next_look(offset, checked);
    return file_part::to_the_end;
  };
  return {guarded([&] {
    return check_part(fd, e, o.op, {}, o.most_listed, shown.shown() ? watch : part_watch{},
                      examples_before_first_look);
  })};
}

}  // namespace

checked_file check_file(const check_options& o, encoding e) {
  const bool standard_input = std::string_view(o.path) == "-";
  const int fd = standard_input ? STDIN_FILENO : open_for_reading(o.path);

  // A regular file is split; anything else (a pipe, a device) is read in one part.
  struct stat s {};
  const bool regular = !standard_input && ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
  const std::int64_t size = regular ? s.st_size : 0;
  const unsigned jobs = std::min(o.jobs != 0 ? o.jobs : processors(), most_jobs);
  const std::int64_t longest = jobs == 2 ? one_block_segment : longest_segment;
  const file_segments segments(
      size,
      std::min(most_segments, std::max<std::size_t>(jobs * segments_per_job,
                                                    static_cast<std::size_t>(size / longest + 1))),
      least_segment);
  char last = '\n';
  const bool split = jobs > 1 && segments.count() > 1 && ::pread(fd, &last, 1, size - 1) == 1;
  const auto lines_per_example =
      static_cast<std::uint64_t>(values_per_example(o.op) * lines_per_value(e));
  file_findings found;
  if (split) {
    const split_file file{fd, segments, counted_from_end(size, last == '\n', lines_per_example)};
    found = check_parts(o, jobs, e, file, last == '\n');
    ::close(fd);
  } else {
    found = check_whole(o, e, fd, size);
  }
  checked_file checked;
  checked.file = o.path;
  checked.e = e;
  checked.op = o.op;
  if (found.lost_worker) checked.trouble = "a worker process ended before it reported";
  const part_findings& f = found.joined;
  checked.examples = f.end.examples;
  checked.failed = f.failed;
  checked.end = f.end;
  for (const std::uint64_t n : f.listed)
    checked.failing.push_back({n, (n - 1) * lines_per_example + 1, n * lines_per_example});
  return checked;
}

}  // namespace fieldfile

// fieldfile check [--encoding narrow|wide|dec] [--jobs N] [--max K] OP FILE
//
// Reads FILE as the checker of its encoding reads it for OP and recomputes every complete
// example it reads with that checker's arithmetic, listing every failing example where the
// checker names only the first. Writes, in this order, "encoding:", "examples:", "failed:" and
// "ends:" lines, then "example N fails (lines A-B)" for the first K failing examples (--max,
// 10 unless given) and a line counting the rest. Exit status 0 when at least one example was
// read, every one holds and the file ends at an example boundary; 1 otherwise; 2 for a bad
// command line or a file that cannot be opened or read.
//
// A regular file is split at example boundaries into parts, several for each of the N worker
// processes (--jobs, the processors the process may run on unless given), which take the parts
// in turn: the checkers' arithmetic keeps its program-wide registers, one set per process, and
// a worker slowed by other work on its processor leaves more parts to the others. The report is
// the same for every N: the parts' findings are joined in file order, and those after the part
// in which the reading ends are dropped.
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
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/command.hpp"
#include "fieldfile/encodings.hpp"
#include "fieldfile/reading.hpp"
#include "fieldfile/split.hpp"

namespace fieldfile {
namespace {

// More workers than this gain nothing on any machine this runs on and cost a process each.
constexpr unsigned most_jobs = 256;
// The parts a file is split into for each worker, and the fewest bytes of a part.
constexpr unsigned parts_per_job = 8;
constexpr std::int64_t least_part = 1024;
// Two workers: the parts of each, and the share of the file in the last part.
constexpr unsigned parts_of_two = 16;
constexpr double last_of_two = 0.38;

struct check_options {
  unsigned jobs = 0;  // 0: the processors of the process's affinity
  std::uint64_t most_listed = 10;
  operation op{};
  const char* path = nullptr;
};

check_options parse_options(const command_line& c) {
  check_options o;
  if (const char* jobs = c.value("jobs")) {
    const std::uint64_t n = c.number("jobs");
    if (n == 0 || n > UINT32_MAX) {
      c.fault("--jobs '" + std::string(jobs) + "' is not a number of processes (1 to " +
              std::to_string(UINT32_MAX) + ")");
    }
    o.jobs = static_cast<unsigned>(n);
  }
  if (c.value("max") != nullptr) o.most_listed = c.number("max");
  o.op = parse_operation(c.operand(0));
  o.path = c.operand(1);
  return o;
}

// The processors this process may run on.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// How a file of size bytes is cut for `jobs` workers, and the threads that count its line
// feeds. More parts than workers, so that a worker that runs beside other work on its processor
// leaves more of the parts to the others, but none so small that its process costs more than it
// saves. One worker reads the file whole, as the checker.
//
// Two workers share two processors with the counting, whose every byte takes its time from the
// checking: the last part, whose line feeds need no counting, holds more than a third of the
// file; its worker waits for the one thread that counts the rest, while the other worker checks
// the small parts before it, each counted long before it comes to it.
struct split_plan {
  file_stretches stretches;
  unsigned counting_threads;
};

split_plan plan_for(std::int64_t size, unsigned jobs) {
  const auto parts = [&](unsigned most) {
    return static_cast<unsigned>(
        std::min<std::int64_t>(most, std::max<std::int64_t>(1, size / least_part)));
  };
  if (jobs == 1) return {file_stretches(size, 1), 0};
  if (jobs == 2) return {file_stretches(size, parts(parts_of_two), last_of_two), 1};
  return {file_stretches(size, parts(jobs * parts_per_job)), jobs};
}

// The findings of a part, as a worker sends them to the checking process: a fixed header, the
// reason's bytes and the listed example numbers.
struct wire_header {
  std::uint64_t part;
  std::uint8_t what;
  std::int32_t error;
  std::uint64_t examples, line, failed, listed, reason_size;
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

void send_findings(int fd, std::size_t part, const part_findings& f) {
  const wire_header h{part,
                      static_cast<std::uint8_t>(f.end.what),
                      f.end.error,
                      f.end.examples,
                      f.end.line,
                      f.failed,
                      f.listed.size(),
                      f.end.reason.size()};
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

// Receives the findings of a part from fd into found[part]; false at the end of the pipe, or
// when a worker ended in the middle of its findings.
bool receive_findings(int fd, std::vector<std::optional<part_findings>>& found) {
  wire_header h{};
  if (!read_exactly(fd, &h, sizeof h) || h.part >= found.size()) return false;
  part_findings f;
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
  found[h.part] = std::move(f);
  return true;
}

// What the workers share with this process, in memory mapped for all of them: the line feeds
// counted in each stretch of the file, the next part to be taken, the first part in which the
// reading was seen to end, and the bytes read of each part, for the progress line.
struct shared_state {
  enum counted : std::uint8_t { not_yet, done, failed };
  struct stretch {
    std::atomic<std::uint8_t> state;
    std::uint64_t feeds;  // done: the line feeds; failed: the error number
    std::atomic<std::int64_t> bytes_read;
  };
  std::atomic<std::uint64_t> next_part;
  std::atomic<std::uint64_t> ending_part;
  stretch stretches[1];  // one per part

  static std::size_t size_for(std::size_t parts) {
    return sizeof(shared_state) + (parts - 1) * sizeof(stretch);
  }
};

class shared_memory {
 public:
  explicit shared_memory(std::size_t parts) : size_(shared_state::size_for(parts)) {
    void* m = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw file_error{"check: shared memory", errno};
    state_ = static_cast<shared_state*>(m);  // zeros, as mmap gives it
    state_->ending_part.store(parts);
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

// The file as check reads it: its parts, and how the workers find them.
struct split_file {
  int fd;             // open at its start
  std::int64_t size;  // a regular file's size, else 0
  file_stretches stretches;
  unsigned counting_threads;
  std::uint64_t lines_per_example;
};

// Waits until the line feeds of the first n stretches are counted; false when one could not be
// read, with errno set.
bool wait_for_counts(const shared_state& shared, std::size_t n, std::vector<std::uint64_t>& feeds) {
  feeds.resize(n);
  // Sleeps a little longer each time, up to a fraction of a millisecond, so that a long wait
  // takes little from the processors it shares with the counting.
  long nap = 20'000;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t state = 0;
    while ((state = shared.stretches[k].state.load(std::memory_order_acquire)) ==
           shared_state::not_yet) {
      const timespec moment{0, nap};
      ::nanosleep(&moment, nullptr);
      nap = std::min(nap * 2, 320'000L);
    }
    if (state == shared_state::failed) {
      errno = static_cast<int>(shared.stretches[k].feeds);
      return false;
    }
    feeds[k] = shared.stretches[k].feeds;
  }
  return true;
}

// A worker: takes the next part not yet taken, checks it and sends its findings, until none is
// left before the part in which the reading ends. A part is found once the line feeds before
// its end are counted. The only part is read from fd as it stands (a pipe cannot be opened
// again or seek); every part of several is read from the file opened anew, so that each has a
// position of its own.
[[noreturn]] void work(const check_options& o, encoding e, const split_file& file,
                       shared_state& shared, int out) {
  const std::size_t parts = file.stretches.count();
  std::vector<std::uint64_t> feeds;
  for (;;) {
    const std::uint64_t taken = shared.next_part.fetch_add(1);
    if (taken >= parts) break;
    const std::size_t i = file.stretches.taken(taken);
    if (i > shared.ending_part.load()) continue;
    int part_fd = file.fd;
    file_part part;
    if (parts > 1) {
      part_fd = -1;
      if (wait_for_counts(shared, file.stretches.counts_for(i), feeds)) {
        part = file.stretches.part(file.fd, i, feeds.data(), file.lines_per_example);
        part_fd = ::open(o.path, O_RDONLY | O_CLOEXEC);
        if (part_fd >= 0 && ::lseek(part_fd, part.offset, SEEK_SET) < 0) {
          ::close(part_fd);
          part_fd = -1;
        }
      }
    }
    part_findings found;
    if (part_fd < 0) {
      found.end.what = reading_end::kind::read_error;
      found.end.error = errno;
    } else {
      try {
        found = check_part(part_fd, e, o.op, part, o.most_listed, &shared.stretches[i].bytes_read);
      } catch (...) {  // no memory for what was found
        found = {};
        found.end.what = reading_end::kind::read_error;
        found.end.error = ENOMEM;
      }
    }
    if (found.end.what != reading_end::kind::not_ended) {
      // The parts after this one are read by the checker no more.
      std::uint64_t ending = shared.ending_part.load();
      while (i < ending && !shared.ending_part.compare_exchange_weak(ending, i)) {
      }
    }
    send_findings(out, i, found);
  }
  ::_exit(status_clean);
}

// Counts the line feeds of the stretches the parts need, in `threads` threads at most, the
// first stretches first, for the workers that wait for them.
void count_stretches(const split_file& file, shared_state& shared, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> counters;
  const std::size_t counted = file.stretches.counted();
  for (std::size_t t = 0; t < std::min<std::size_t>(threads, counted); ++t) {
    counters.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < counted;) {
        std::uint64_t feeds = 0;
        const bool read = file.stretches.count_line_feeds(file.fd, i, feeds);
        shared.stretches[i].feeds = read ? feeds : static_cast<std::uint64_t>(errno);
        shared.stretches[i].state.store(read ? shared_state::done : shared_state::failed,
                                        std::memory_order_release);
      }
    });
  }
}

// The findings of the whole file, joined in file order from those of its parts.
struct file_findings {
  part_findings joined;
  bool lost_worker = false;
};

// Checks the parts in up to `jobs` worker processes and joins their findings. The workers are
// started first, then the line feeds are counted in this process's threads while the workers
// check the parts already found.
file_findings check_parts(const check_options& o, unsigned jobs, encoding e,
                          const split_file& file) {
  const std::size_t parts = file.stretches.count();
  const shared_memory shared(parts);
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  std::vector<pid_t> workers;
  std::vector<pollfd> pipes;
  for (std::size_t w = 0; w < std::min<std::size_t>(jobs, parts); ++w) {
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
      work(o, e, file, *shared, ends[1]);
    }
    ::close(ends[1]);
    workers.push_back(pid);
    pipes.push_back({ends[0], POLLIN, 0});
  }
  if (parts > 1) count_stretches(file, *shared, file.counting_threads);
  ::close(file.fd);

  std::vector<std::optional<part_findings>> found(parts);
  file_findings all;
  {
    progress_line shown(file.size);
    for (std::size_t open = pipes.size(); open > 0;) {
      const int ready = ::poll(pipes.data(), pipes.size(), 250);
      std::int64_t done = 0;
      for (std::size_t i = 0; i < parts; ++i)
        done += shared->stretches[i].bytes_read.load(std::memory_order_relaxed);
      shown.update(done);
      if (ready <= 0) continue;
      for (pollfd& p : pipes) {
        if (p.fd < 0 || p.revents == 0) continue;
        if (!receive_findings(p.fd, found)) {
          ::close(p.fd);
          p.fd = -1;
          --open;
        }
      }
    }
  }
  for (const pid_t pid : workers) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (std::optional<part_findings>& f : found) {
    if (!f) {  // its worker ended before it sent them
      all.lost_worker = true;
      break;
    }
    if (!join_findings(all.joined, std::move(*f), o.most_listed)) break;
  }
  return all;
}

std::string report_of(encoding e, operation op, const check_options& o, const part_findings& f) {
  std::string text = "encoding: " + std::string(encoding_name(e)) + "\n";
  text += "examples: " + std::to_string(f.end.examples) + "\n";
  text += "failed: " + std::to_string(f.failed) + "\n";
  text += "ends: " + f.end.words() + "\n";
  const auto lines = static_cast<std::uint64_t>(values_per_example(op) * lines_per_value(e));
  for (const std::uint64_t n : f.listed) {
    text += "example " + std::to_string(n) + " fails (lines " +
            std::to_string((n - 1) * lines + 1) + "-" + std::to_string(n * lines) + ")\n";
  }
  if (const std::uint64_t more = f.failed - f.listed.size(); more > 0 && o.most_listed > 0) {
    text += "and " + std::to_string(more) +
            (more == 1 ? " more example fails\n" : " more examples fail\n");
  }
  return text;
}

}  // namespace

int check_command(const command_line& c) {
  const check_options o = parse_options(c);
  const bool standard_input = std::string_view(o.path) == "-";
  const encoding e = choose_encoding(c, "encoding", o.path);
  const int fd = standard_input ? STDIN_FILENO : open_for_reading(o.path);

  // A regular file is split; anything else (a pipe, a device) is read in one part.
  struct stat s {};
  const bool regular = !standard_input && ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
  const std::int64_t size = regular ? s.st_size : 0;
  const unsigned jobs = std::min(o.jobs != 0 ? o.jobs : processors(), most_jobs);
  const auto lines_per_example =
      static_cast<std::uint64_t>(values_per_example(o.op) * lines_per_value(e));
  const split_plan plan = plan_for(regular ? size : 0, regular ? jobs : 1);
  const split_file file{fd, size, plan.stretches, plan.counting_threads, lines_per_example};
  const file_findings found = check_parts(o, jobs, e, file);
  if (found.lost_worker) {
    std::fprintf(stderr, "fieldfile: %s: a worker process ended before it reported\n", o.path);
    return status_error;
  }
  const part_findings& f = found.joined;
  if (f.end.what == reading_end::kind::read_error) throw file_error{o.path, f.end.error};
  const std::string report = report_of(e, o.op, o, f);
  write_out(report);
  return f.end.whole() && f.end.examples > 0 && f.failed == 0 ? status_clean : status_found;
}

}  // namespace fieldfile

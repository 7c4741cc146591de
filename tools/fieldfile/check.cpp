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
// The file is split at example boundaries into up to N parts (--jobs, the processors the
// process may run on unless given), each checked in a worker process of its own: the checkers'
// arithmetic keeps its program-wide registers, one set per process. The report is the same for
// every N: the parts' findings are joined in file order, and those after the part in which the
// reading ends are dropped.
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
#include <string>
#include <string_view>
#include <vector>

#include "tools/fieldfile/check_part.hpp"
#include "tools/fieldfile/command.hpp"
#include "tools/fieldfile/progress.hpp"
#include "tools/fieldfile/readers.hpp"
#include "tools/fieldfile/split.hpp"

namespace fieldfile {
namespace {

// More parts than this gain nothing on any machine this runs on and cost a process each.
constexpr unsigned most_parts = 256;

struct check_options {
  const char* encoding = nullptr;
  unsigned jobs = 0;  // 0: the processors of the process's affinity
  std::uint64_t most_listed = 10;
  operation op{};
  const char* path = nullptr;
};

// A whole number in decimal digits alone, at most `most`.
bool parse_number(std::string_view text, std::uint64_t most, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  out = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return out <= most;
}

check_options parse_options(arguments args) {
  check_options o;
  std::size_t i = 0;
  for (; i + 1 < args.size(); i += 2) {
    const std::string_view flag = args[i];
    const std::string_view value = args[i + 1];
    std::uint64_t n = 0;
    if (flag == "--encoding") {
      o.encoding = args[i + 1];
    } else if (flag == "--jobs") {
      if (!parse_number(value, most_parts * 1000u, n) || n == 0) {
        throw usage_error{"check: --jobs " + std::string(value) + ": not a number of processes"};
      }
      o.jobs = static_cast<unsigned>(n);
    } else if (flag == "--max") {
      if (!parse_number(value, UINT64_MAX / 10, n)) {
        throw usage_error{"check: --max " + std::string(value) + ": not a count"};
      }
      o.most_listed = n;
    } else {
      break;
    }
  }
  if (args.size() - i != 2) usage();
  o.op = parse_operation(args[i]);
  o.path = args[i + 1];
  return o;
}

// The processors this process may run on.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The findings of a part, as a worker sends them to the checking process: a fixed header, the
// reason's bytes and the listed example numbers.
struct wire_header {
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

void send_findings(int fd, const part_findings& f) {
  const wire_header h{static_cast<std::uint8_t>(f.end.what),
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

// One worker: its process, the pipe its findings come through, and its progress counter.
struct worker {
  pid_t pid = -1;
  int findings = -1;
};

// Reads exactly size bytes from fd, drawing the progress line while it waits; false when the
// worker's pipe ends first.
template <class Wait>
bool read_exactly(int fd, void* data, std::size_t size, Wait&& waiting) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 250);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      waiting();
      continue;
    }
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Receives the findings of a part, keeping `room` listed numbers at most; false when the
// worker ended without sending them.
template <class Wait>
bool receive_findings(int fd, std::uint64_t room, part_findings& f, Wait&& waiting) {
  wire_header h{};
  if (!read_exactly(fd, &h, sizeof h, waiting)) return false;
  f.end.what = static_cast<reading_end::kind>(h.what);
  f.end.error = h.error;
  f.end.examples = h.examples;
  f.end.line = h.line;
  f.failed = h.failed;
  f.end.reason.resize(h.reason_size);
  if (!read_exactly(fd, f.end.reason.data(), h.reason_size, waiting)) return false;
  for (std::uint64_t k = 0; k < h.listed; ++k) {
    std::uint64_t n = 0;
    if (!read_exactly(fd, &n, sizeof n, waiting)) return false;
    if (f.listed.size() < room) f.listed.push_back(n);
  }
  return true;
}

// The bytes read by each worker, in memory that the workers share with this process.
class shared_counters {
 public:
  explicit shared_counters(std::size_t n) : n_(n) {
    void* m = ::mmap(nullptr, n * sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) counters_ = new (m) std::atomic<std::int64_t>[n] {};
  }
  ~shared_counters() {
    if (counters_ != nullptr) ::munmap(counters_, n_ * sizeof(std::atomic<std::int64_t>));
  }
  shared_counters(const shared_counters&) = delete;
  shared_counters& operator=(const shared_counters&) = delete;

  std::atomic<std::int64_t>* at(std::size_t i) {
    return counters_ == nullptr ? nullptr : counters_ + i;
  }
  std::int64_t sum() const {
    std::int64_t s = 0;
    for (std::size_t i = 0; counters_ != nullptr && i < n_; ++i)
      s += counters_[i].load(std::memory_order_relaxed);
    return s;
  }

 private:
  std::size_t n_;
  std::atomic<std::int64_t>* counters_ = nullptr;
};

// The findings of the whole file, joined in file order from those of its parts.
struct file_findings {
  part_findings joined;
  bool lost_worker = false;
};

// Starts a worker for each part and joins their findings. A part's worker opens the file anew
// (or reads fd, when it is the only one) so that it reads from a position of its own.
file_findings check_parts(const check_options& o, encoding e, int fd,
                          const std::vector<file_part>& parts, std::int64_t size) {
  shared_counters counters(parts.size());
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  std::vector<worker> workers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    int ends[2];
    if (::pipe(ends) != 0) throw file_error{"check: pipe", errno};
    const pid_t pid = ::fork();
    if (pid < 0) throw file_error{"check: fork", errno};
    if (pid == 0) {
      // A worker ends with the process that waits for it, however that one ends.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(status_error);
      ::close(ends[0]);
      for (const worker& w : workers)
        ::close(w.findings);
      // The only part is read from fd as it stands: a pipe cannot be opened again or seek.
      int part_fd = fd;
      if (parts.size() > 1) {
        ::close(fd);
        part_fd = ::open(o.path, O_RDONLY | O_CLOEXEC);
        if (part_fd >= 0 && ::lseek(part_fd, parts[i].offset, SEEK_SET) < 0) part_fd = -1;
      }
      part_findings found;
      if (part_fd < 0) {
        found.end.what = reading_end::kind::read_error;
        found.end.error = errno;
      } else {
        try {
          found = check_part(part_fd, e, o.op, parts[i], o.most_listed, counters.at(i));
        } catch (...) {  // no memory for what was found
          found = {};
          found.end.what = reading_end::kind::read_error;
          found.end.error = ENOMEM;
        }
      }
      send_findings(ends[1], found);
      ::_exit(status_clean);
    }
    ::close(ends[1]);
    workers.push_back({pid, ends[0]});
  }
  ::close(fd);

  progress_line shown(size);
  const auto waiting = [&] { shown.update(counters.sum()); };
  file_findings all;
  part_findings& joined = all.joined;
  std::size_t i = 0;
  for (; i < workers.size(); ++i) {
    part_findings f;
    if (!receive_findings(workers[i].findings, o.most_listed - joined.listed.size(), f, waiting)) {
      all.lost_worker = true;
      break;
    }
    if (!join_findings(joined, std::move(f), o.most_listed)) break;
  }
  for (std::size_t k = 0; k < workers.size(); ++k) {
    if (k > i) ::kill(workers[k].pid, SIGKILL);
    ::close(workers[k].findings);
  }
  for (const worker& w : workers) {
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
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

int check_command(arguments args) {
  const check_options o = parse_options(args);
  const bool standard_input = std::string_view(o.path) == "-";
  const encoding e = choose_encoding(o.encoding, o.path);
  const int fd = standard_input ? STDIN_FILENO : open_for_reading(o.path);

  // A regular file is split; anything else (a pipe, a device) is read in one part.
  struct stat s {};
  const bool regular = !standard_input && ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
  const std::int64_t size = regular ? s.st_size : 0;
  const unsigned jobs = std::min(o.jobs != 0 ? o.jobs : processors(), most_parts);
  const auto lines_per_example =
      static_cast<std::uint64_t>(values_per_example(o.op) * lines_per_value(e));
  const std::vector<file_part> parts =
      regular ? split_at_examples(fd, size, lines_per_example, jobs) : std::vector<file_part>(1);

  const file_findings found = check_parts(o, e, fd, parts, size);
  if (found.lost_worker) {
    std::fprintf(stderr, "fieldfile: %s: a worker process ended before it reported\n", o.path);
    return status_error;
  }
  const part_findings& f = found.joined;
  if (f.end.what == reading_end::kind::read_error) throw file_error{o.path, f.end.error};
  const std::string report = report_of(e, o.op, o, f);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return f.end.whole() && f.end.examples > 0 && f.failed == 0 ? status_clean : status_found;
}

}  // namespace fieldfile

// How fieldfile check checks one file (its command line and its reports: check_report.cpp).
//
// Reads FILE as the checker of its encoding reads it for OP and recomputes every complete
// example it reads with that checker's arithmetic, finding every failing example where the
// checker names only the first, and keeping the numbers of the first K of them (--max); it
// counts inspect's warnings of the values read that make its exit status 1 (with --strict,
// those of every kind).
//
// With N > 1 jobs (--jobs, the processors the process may run on unless given), a regular file
// is checked by N workers, each in a process of its own so that the checkers' arithmetic keeps
// its program-wide registers, one set per process: this process and N - 1 that it starts. The
// file is opened once; the workers read it through the descriptor they inherit, each at its own
// offsets. Every worker does the same: it takes the next segment of the file (split.hpp), counts
// its line feeds in the block it reads there and publishes the count, sums the counts of the
// segments before it (counting itself those not yet published), then checks the segment's part
// and sends its findings, which are joined in file order up to the part in which the reading
// ends: the findings are the same for every N. A file whose identity, size or modification time
// differ after the check has changed while it was checked, and has none.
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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/check_report.hpp"
#include "fieldfile/command.hpp"
#include "fieldfile/encodings.hpp"
#include "fieldfile/reading.hpp"
#include "fieldfile/split.hpp"
#include "reference/working_memory.hpp"

namespace fieldfile {
namespace {

// More workers than this gain nothing on any machine this runs on and cost a process each.
constexpr unsigned most_jobs = 256;
// The segments: several for each worker, so that a worker slowed by other work on its
// processor leaves more of them to the others; none of fewer than 1 KiB; none longer than one
// block of the reader, less a little for the example that goes on into the next segment, so
// that a worker counts a segment's line feeds in the block its reader reads, and no byte is
// copied out of the page cache twice; longer only for a file of more than a million of them.
constexpr std::size_t segments_per_job = 16;
constexpr std::int64_t least_segment = 1024;
constexpr auto one_block_segment =
    static_cast<std::int64_t>(harness::example_stream::block_size) - 1024;
constexpr std::int64_t most_segments = std::int64_t{1} << 20;

// The processors this process may run on.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// The processors on which the workers start, one each: those this process may run on, from
// the one after that on which it runs. A process forked on a busy processor may stay beside
// its parent there for milliseconds before the scheduler moves it to an idle one.
class first_processors {
 public:
  first_processors() {
    CPU_ZERO(&allowed_);
    if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    const int now = ::sched_getcpu();
    for (int k = 1; k <= CPU_SETSIZE; ++k) {
      const int cpu = (now + k) % CPU_SETSIZE;
      if (CPU_ISSET(cpu, &allowed_)) order_.push_back(cpu);
    }
  }
  // Moves the process to the processor of worker k, then lets it run on all that it may again,
  // so that the scheduler is free to move it later.
  void move_to(std::size_t k) const {
    if (order_.empty()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(order_[k % order_.size()], &one);
    ::sched_setaffinity(0, sizeof one, &one);
    ::sched_setaffinity(0, sizeof allowed_, &allowed_);
  }

 private:
  cpu_set_t allowed_;
  std::vector<int> order_;
};

// The file as the workers read it.
struct split_file {
  int fd;
  encoding e;
  file_segments segments;
  std::uint64_t lines_per_example;
};

// The findings of a part as a worker sends them: a header of whole words, so that no byte of it
// is left unwritten, then the reason's bytes and the listed example numbers.
struct wire_header {
  std::uint64_t part, what, error, examples, line, failed, warnings, listed, reason_size;
};

bool write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The findings a worker sends, gathered and written a few dozen parts at a time, so that the
// checking process, which may share a processor with the worker, wakes seldom; at once when a
// part ends the reading.
class outbox {
 public:
  static constexpr std::size_t parts_per_send = 64;

  explicit outbox(int fd) : fd_(fd) {}

  void add(std::size_t part, const part_findings& f) {
    const wire_header h{part,
                        static_cast<std::uint64_t>(f.end.what),
                        static_cast<std::uint64_t>(f.end.error),
                        f.end.examples,
                        f.end.line,
                        f.failed,
                        f.warnings,
                        f.listed.size(),
                        f.end.reason.size()};
    bytes_.append(reinterpret_cast<const char*>(&h), sizeof h).append(f.end.reason);
    for (const std::uint64_t n : f.listed)
      bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
    if (++parts_ == parts_per_send || f.end.what != reading_end::kind::not_ended) send();
  }
  void send() {
    if (!write_all(fd_, bytes_.data(), bytes_.size())) ::_exit(status_error);
    bytes_.clear();
    parts_ = 0;
  }

 private:
  int fd_;
  std::string bytes_;
  std::size_t parts_ = 0;
};

// The bytes received from a worker, and the findings of the parts they hold.
class inbox {
 public:
  // Reads what the pipe fd holds now and adds the parts it completes to found; false at the
  // end of the pipe.
  bool receive(int fd, file_findings& found) {
    const std::size_t had = bytes_.size();
    bytes_.resize(had + read_size);
    ssize_t n = 0;
    while ((n = ::read(fd, bytes_.data() + had, read_size)) < 0 && errno == EINTR) {
    }
    bytes_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    std::size_t at = 0;
    for (wire_header h{}; bytes_.size() - at >= sizeof h; at += message_size(h)) {
      std::memcpy(&h, bytes_.data() + at, sizeof h);
      if (bytes_.size() - at < message_size(h)) break;
      found.add(h.part, findings_of(h, bytes_.data() + at + sizeof h));
    }
    bytes_.erase(0, at);
    return n > 0;
  }
  // Whether a worker ended in the middle of its findings.
  bool partial() const { return !bytes_.empty(); }

 private:
  static constexpr std::size_t read_size = 64 << 10;

  static std::size_t message_size(const wire_header& h) {
    return sizeof h + h.reason_size + h.listed * sizeof(std::uint64_t);
  }
  static part_findings findings_of(const wire_header& h, const char* rest) {
    part_findings f;
    f.end.what = static_cast<reading_end::kind>(h.what);
    f.end.error = static_cast<int>(h.error);
    f.end.examples = h.examples;
    f.end.line = h.line;
    f.failed = h.failed;
    f.warnings = h.warnings;
    f.end.reason.assign(rest, h.reason_size);
    f.listed.resize(h.listed);
    if (h.listed > 0) {
      std::memcpy(f.listed.data(), rest + h.reason_size, h.listed * sizeof f.listed[0]);
    }
    return f;
  }

  std::string bytes_;
};

// What the workers share, in memory mapped for all of them: the next segment to take, the
// first segment known to hold the end of the reading, the bytes checked (for the progress line)
// and each segment's line feeds, published as soon as they are counted. The counter that every
// worker moves on at every segment has a cache line of its own, away from what the others read.
struct shared_state {
  alignas(64) std::atomic<std::uint64_t> next;
  alignas(64) std::atomic<std::uint64_t> ends_in;
  alignas(64) std::atomic<std::int64_t> bytes_checked;
  // A segment's line feeds in one word, which is the whole message, eight to a cache line: 0
  // while they are not counted, then their count plus one, or all ones when the segment could
  // not be read.
  alignas(64) std::atomic<std::uint64_t> counts[1];  // one per segment

  static constexpr std::uint64_t not_counted = 0, unread = ~std::uint64_t{0};
  static std::size_t size_for(std::size_t count) {
    return sizeof(shared_state) + (count - 1) * sizeof(counts[0]);
  }
};

// A worker's view of the shared state; the findings it sends go to deliver: down its pipe from
// a worker process, into the file's findings in the checking process.
class process_sharing {
 public:
  using delivery = std::function<void(std::size_t j, const part_findings& found)>;

  process_sharing(shared_state& shared, const file_segments& segments, delivery deliver)
      : shared_(shared),
        segments_(segments),
        deliver_(std::move(deliver)),
        shown_(progress_line::shown_for(segments.size())) {}

  std::size_t take() { return shared_.next.fetch_add(1); }
  void publish(std::size_t j, bool counted, std::uint64_t feeds) {
    shared_.counts[j].store(counted ? feeds + 1 : shared_state::unread, std::memory_order_relaxed);
  }
  segment_count count_of(std::size_t j, std::uint64_t& feeds) {
    const std::uint64_t word = shared_.counts[j].load(std::memory_order_relaxed);
    feeds = word - 1;
    return word == shared_state::not_counted ? segment_count::not_yet
           : word == shared_state::unread    ? segment_count::failed
                                             : segment_count::counted;
  }
  std::size_t ends_in() { return shared_.ends_in.load(); }
  void ends_at(std::size_t j) {
    std::uint64_t at = shared_.ends_in.load();
    while (j < at && !shared_.ends_in.compare_exchange_weak(at, j)) {
    }
  }
  void send(std::size_t j, const part_findings& found) {
    if (shown_) shared_.bytes_checked.fetch_add(segments_.length(j), std::memory_order_relaxed);
    deliver_(j, found);
  }

 private:
  shared_state& shared_;
  const file_segments& segments_;
  delivery deliver_;
  bool shown_;  // the progress line, which the bytes checked are counted for
};

// A worker process: a segment_worker on the inherited descriptor, whose readers share it. It
// ends with _exit, before a reader would close it.
[[noreturn]] void work(const check_request& request, const split_file& file, shared_state& shared,
                       int out) {
  outbox sent(out);
  process_sharing sharing(shared, file.segments,
                          [&](std::size_t j, const part_findings& found) { sent.add(j, found); });
  segment_worker worker(file.fd, file.segments, file.lines_per_example,
                        [&] { return std::make_unique<part_checker>(file.fd, file.e, request); });
  while (worker.step(sharing)) {
  }
  sent.send();
  ::_exit(status_clean);
}

// How a check was carried out: by how many workers, and what kept more from starting.
struct workers_used {
  unsigned started = 0;
  std::string fault;
  bool lost = false;  // a worker ended before it sent its findings
};

// The worker processes started for a check, and the pipes their findings come through.
class worker_processes {
 public:
  worker_processes() = default;
  worker_processes(const worker_processes&) = delete;
  worker_processes& operator=(const worker_processes&) = delete;
  // Ends those still at work: they check parts after the end of the reading, or wait for a lost
  // one.
  ~worker_processes() {
    for (std::size_t w = 0; w < pids_.size(); ++w) {
      if (pipes_[w].fd >= 0) ::close(pipes_[w].fd);
      if (pids_[w] == 0) continue;
      ::kill(pids_[w], SIGKILL);
      while (::waitpid(pids_[w], nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Starts up to `count` workers, each running work(pipe) in a process of its own; false, with
  // what kept it from starting them all in fault, when it started fewer.
  template <class Work>
  bool start(std::size_t count, std::string& fault, Work&& work) {
    const auto failed = [&](const char* what) {
      fault = std::string(what) + ": " + std::strerror(errno);
      return false;
    };
    pids_.reserve(count);
    pipes_.reserve(count);
    inboxes_.reserve(count);
    const pid_t parent = ::getpid();
    const first_processors firsts;
    while (pids_.size() < count) {
      int ends[2];
      if (::pipe(ends) != 0) return failed("pipe");
      const pid_t pid = ::fork();
      if (pid < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return failed("fork");
      }
      if (pid == 0) {
        // A worker ends with the process that waits for it, however that one ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(status_error);
        ::close(ends[0]);
        for (const pollfd& p : pipes_)
          ::close(p.fd);
        firsts.move_to(pids_.size());
        work(ends[1]);
      }
      ::close(ends[1]);
      pids_.push_back(pid);
      pipes_.push_back({ends[0], POLLIN, 0});
      inboxes_.emplace_back();
      ++open_;
    }
    return true;
  }
  std::size_t started() const { return pids_.size(); }
  bool open() const { return open_ > 0; }

  // Adds the findings that the workers have sent to found, waiting up to timeout milliseconds
  // for the first; false when a worker ended before it sent all of its own.
  bool receive(int timeout, file_findings& found) {
    if (::poll(pipes_.data(), pipes_.size(), timeout) <= 0) return true;
    bool lost = false;
    for (std::size_t w = 0; w < pipes_.size(); ++w) {
      pollfd& p = pipes_[w];
      if (p.fd < 0 || p.revents == 0 || inboxes_[w].receive(p.fd, found)) continue;
      ::close(p.fd);
      p.fd = -1;
      --open_;
      // A worker that did not end of itself leaves the others waiting for what it took.
      int status = 0;
      while (::waitpid(pids_[w], &status, 0) < 0 && errno == EINTR) {
      }
      pids_[w] = 0;
      lost = lost || !WIFEXITED(status) || WEXITSTATUS(status) != status_clean ||
             inboxes_[w].partial();
    }
    return !lost;
  }

 private:
  std::vector<pid_t> pids_;
  std::vector<pollfd> pipes_;
  std::vector<inbox> inboxes_;
  std::size_t open_ = 0;
};

// Checks the segments of a file with up to `jobs` workers, joining their findings into found:
// this process is one of them, and starts the others, each in a process of its own; none
// started when no other could be (the caller checks the file itself).
workers_used run_workers(const check_request& request, unsigned jobs, const split_file& file,
                         file_findings& found) {
  workers_used used;
  // Zeros, as mmap gives them, but for where the reading ends: not known yet.
  const std::size_t size = shared_state::size_for(file.segments.count());
  void* const m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    used.fault = std::string("shared memory: ") + std::strerror(errno);
    return used;
  }
  struct unmap {
    std::size_t size;
    void operator()(shared_state* s) const { ::munmap(s, size); }
  };
  const std::unique_ptr<shared_state, unmap> shared(static_cast<shared_state*>(m), unmap{size});
  shared->ends_in.store(file.segments.count());
  std::fflush(nullptr);
  // This process's own readers, on descriptors of their own, as they close them, taken before
  // the others' pipes, which the processes started after them do not need; without them, this
  // process only gathers what the others find.
  struct reader_descriptors {
    int fds[2];
    std::size_t taken = 0;
    ~reader_descriptors() {
      for (std::size_t k = taken; k < 2; ++k)
        if (fds[k] >= 0) ::close(fds[k]);
    }
    bool good() const { return fds[0] >= 0 && fds[1] >= 0; }
  } own_fds{{::dup(file.fd), ::dup(file.fd)}};
  if (!own_fds.good()) used.fault = std::string("dup: ") + std::strerror(errno);
  process_sharing sharing(*shared, file.segments,
                          [&](std::size_t j, const part_findings& f) { found.add(j, f); });
  worker_processes others;
  const std::size_t wanted = std::min<std::size_t>(jobs, file.segments.count());
  others.start(wanted - 1, used.fault, [&](int out) {
    for (const int fd : own_fds.fds)
      if (fd >= 0) ::close(fd);
    work(request, file, *shared, out);
  });
  if (others.started() == 0) return used;
  std::optional<segment_worker> own;
  if (own_fds.good()) {
    own.emplace(file.fd, file.segments, file.lines_per_example, [&] {
      return std::make_unique<part_checker>(own_fds.fds[own_fds.taken++], file.e, request);
    });
  }
  used.started = static_cast<unsigned>(others.started()) + (own ? 1 : 0);

  progress_line shown(file.segments.size());
  // Its own steps, and between them, every quarter of a millisecond or so, what the others sent,
  // long before their pipes fill; then what they send, as it comes. Once its own step completes
  // the findings, or the others' pipes are all closed, there is nothing to wait for.
  using clock = std::chrono::steady_clock;
  auto due = clock::now();
  bool working = own.has_value();
  while (!used.lost && !found.complete() && (working || others.open())) {
    if (working) {
      working = own->step(sharing);
      if (working && clock::now() < due) continue;
      due = clock::now() + std::chrono::microseconds(250);
    }
    if (!found.complete() && others.open()) used.lost = !others.receive(working ? 0 : 250, found);
    shown.update(shared->bytes_checked.load(std::memory_order_relaxed));
  }
  used.lost = used.lost || !found.complete();
  return used;
}

// Checks the whole file in this process, as one part, with the progress line for a regular
// file, taking fd over.
part_findings check_whole(const check_request& request, encoding e, int fd, std::int64_t size) {
  progress_line shown(size);
  part_checker checker(fd, e, request);
  const part_watch watch = [&](std::int64_t offset) { shown.update(offset); };
  try {
    return checker.check({}, shown.shown() ? watch : part_watch{});
  } catch (...) {  // no memory for what the check finds
    return read_failure(ENOMEM);
  }
}

// The segment length for a file of size bytes checked by jobs workers.
std::int64_t segment_length(std::int64_t size, unsigned jobs) {
  const auto segments = static_cast<std::int64_t>(jobs * segments_per_job);
  return std::max({std::min((size + segments - 1) / segments, one_block_segment), least_segment,
                   (size + most_segments - 1) / most_segments});
}

// The identity of a file, compared before and after its check.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Checks the file open at fd, which it takes over: a regular file with `jobs` workers, split
// into segments; anything else (a pipe, a device) in this process, as one part. trouble says
// why there are no findings, if so.
part_findings check_open_file(const check_options& o, encoding e, int fd, bool standard_input,
                              std::string& trouble) {
  const check_request request{o.op, o.most_listed, o.strict};
  struct stat before {};
  const bool regular = !standard_input && ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  const std::int64_t size = regular ? before.st_size : 0;
  const unsigned jobs = std::min(o.jobs != 0 ? o.jobs : processors(), most_jobs);
  const file_segments segments(size, segment_length(size, jobs));
  part_findings found;
  workers_used used;
  if (regular && jobs > 1 && segments.count() > 1) {
    const split_file file{fd, e, segments, static_cast<std::uint64_t>(lines_per_example(e, o.op))};
    file_findings joined(segments.count(), o.most_listed);
    used = run_workers(request, jobs, file, joined);
    found = joined.joined();
    if (used.lost) trouble = "a worker process ended before it reported";
  }
  if (used.started == 0) {
    if (!used.fault.empty()) {
      std::fprintf(stderr, "fieldfile: %s: checked in one process (%s)\n", o.path,
                   used.fault.c_str());
    }
    // The check reads from the file's start, where fd still stands, through a descriptor of its
    // own, so that fd is left to compare the file after it.
    const int reader = regular ? ::dup(fd) : -1;
    found = check_whole(request, e, reader >= 0 ? reader : fd, size);
    if (reader < 0) fd = -1;
  } else if (used.started < std::min<std::size_t>(jobs, segments.count())) {
    std::fprintf(stderr, "fieldfile: %s: checked by %u of %u jobs (%s)\n", o.path, used.started,
                 jobs, used.fault.c_str());
  }
  struct stat after {
  }, now{};
  if (regular && ((fd >= 0 && (::fstat(fd, &after) != 0 || !same_file(before, after))) ||
                  ::stat(o.path, &now) != 0 || !same_file(before, now))) {
    trouble = "changed while it was checked";
  }
  if (fd >= 0) ::close(fd);
  return found;
}

}  // namespace

checked_file check_file(const check_options& o, encoding e) {
  // GMP's memory is the reservation that tells a failed allocation, as in refcheck.
  if (e == encoding::decimal) reference::use_working_memory();
  checked_file checked;
  checked.file = o.path;
  checked.e = e;
  checked.op = o.op;
  part_findings f;
  try {
    f = check_open_file(o, e, open_for_reading(o.path), std::string_view(o.path) == "-",
                        checked.trouble);
  } catch (const std::bad_alloc&) {
    throw file_error{o.path, ENOMEM};
  }
  if (!checked.trouble.empty()) return checked;
  checked.examples = f.end.examples;
  checked.failed = f.failed;
  checked.end = f.end;
  checked.warnings = f.warnings;
  const auto lines = static_cast<std::uint64_t>(lines_per_example(e, o.op));
  for (const std::uint64_t n : f.listed)
    checked.failing.push_back({n, (n - 1) * lines + 1, n * lines});
  return checked;
}

}  // namespace fieldfile

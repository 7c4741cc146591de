/*
 * Forks a child that redirects its standard streams, applies the options and executes the program,
 * while the parent collects both pipes and then reaps the child for its status and peak memory.
 * run_program puts the program's path before the arguments and leaves the rest to
 * run_program_argv. There the parent closes its write ends before draining, or the pipes would
 * never end, and drains before waiting, since a child blocked on a full pipe would not exit.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {
namespace {

constexpr uid_t nobody = 65534;

// Polls both pipes together: reading one to its end first could leave the program blocked on the
// other.
void drain(int out_fd, int err_fd, run_result& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int k = 0; k < 2; ++k) {
      // A hangup sets revents without POLLIN, so any event leads to a read, which returns 0 at the
      // pipe's end.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        // poll passes over a negative descriptor and reports no events for it.
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
}

// Whether the process pid is sleeping, as it does while it waits for a pipe to take more.
bool sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The name may itself hold spaces and parentheses, so the last ')' ends it: "12 (a) b) S 1"
  // gives ") S".
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && text.compare(name_end, 3, ") S") == 0;
}

// Waits, without reading the pipe at fd, until the process pid has ended or sleeps while the
// pipe is full: then it has tried to write to the full pipe.
void wait_until_full(int fd, pid_t pid) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped by wait4 in run_program_argv, which needs its
    // status and usage.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0) {
      return;
    }
    int queued = 0;
    // A full pipe alone is not enough, as the write that filled it may just have succeeded.
    if (::ioctl(fd, FIONREAD, &queued) != 0 || (queued >= capacity && sleeping(pid))) return;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

run_result run_program_argv(const std::string& program, const std::vector<std::string>& argv,
                            const run_options& options) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  // The null ends the vector for exec; an empty argv gives the null alone.
  args.push_back(nullptr);

  // Opened before the fork, so that the unprivileged child need not reach the build tree.
  const int program_fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (program_fd < 0) throw std::runtime_error("cannot open " + program);
  int out_pipe[2], err_pipe[2];
  // The dup2 copies lack O_CLOEXEC and survive the exec. With output_path set, no write end of
  // out_pipe does, so out ends empty.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const std::string& input = options.input_path.empty() ? "/dev/null" : options.input_path;
    ::dup2(::open(input.c_str(), O_RDONLY), STDIN_FILENO);
    if (options.output_path.empty()) {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    } else {
      ::dup2(::open(options.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
             STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (options.nonblocking_error) {
      ::fcntl(STDERR_FILENO, F_SETFL, ::fcntl(STDERR_FILENO, F_GETFL) | O_NONBLOCK);
    }
    // The redirected files are already open, with the caller's rights. Groups and gid go before
    // the uid, which gives up the right to change them.
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        ::_exit(125);
      }
    }
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit, options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(124);
    }
    if (options.file_size_limit != 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(124);
    }
    if (options.open_files_limit != 0) {
      const rlimit limit{options.open_files_limit, options.open_files_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(124);
    }
    // An ignored signal stays ignored across exec.
    if (options.ignore_file_size_signal) ::signal(SIGXFSZ, SIG_IGN);
    ::fexecve(program_fd, args.data(), environ);
    ::_exit(126);
  }
  ::close(program_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (options.nonblocking_error) wait_until_full(err_pipe[0], pid);
  run_result result;
  drain(out_pipe[0], err_pipe[0], result);
  int wait_status = 0;
  rusage usage{};
  while (::wait4(pid, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_rss_kib = usage.ru_maxrss;
  // An exit with 3 gives 3; a kill by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program_argv(program, argv, options);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

temp_dir::temp_dir() {
  // mkdtemp overwrites the X's in place, so the name must be a writable array.
  char name[] = "/tmp/fieldcheck-test-XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(name, 0755);  // reachable by the unprivileged user of run_options
  path_ = name;
}

temp_dir::~temp_dir() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string temp_dir::write(const std::string& name, const std::string& content) const {
  const std::string p = file(name);
  // The temporary stream closes at the end of this statement, flushing the content before the path
  // is returned.
  std::ofstream(p, std::ios::binary) << content;
  ::chmod(p.c_str(), 0644);
  return p;
}

}  // namespace testing_support

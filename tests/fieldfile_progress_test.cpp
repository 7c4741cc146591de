// The progress line of a large file on a terminal: its last update tells the whole file before
// it is erased, and it is erased too when SIGINT, SIGTERM or SIGHUP ends the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "fieldfile/reading.hpp"

namespace {

// 134 MB, of which a third is 44 MB.
constexpr std::int64_t file_size = 2 * fieldfile::progress_line::least_size;
const std::string third_read = "\rfieldfile: 44 of 134 MB read (33 %)";
const std::string all_read = "\rfieldfile: 134 of 134 MB read (100 %)";
const std::string erased = "\r\033[K";

struct terminal_run {
  std::string shown;  // what the terminal was sent
  int status;         // as waitpid gives it
};

// Runs body in a child process whose standard error is a terminal, with the signals' default
// actions, and then exits with status 0.
terminal_run on_a_terminal(const std::function<void()>& body) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  // Opened here, so that the terminal has a process on its side until the child ends.
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(terminal, STDERR_FILENO);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
      ::signal(s, SIG_DFL);
    body();
    ::_exit(0);
  }
  ::close(terminal);
  terminal_run run{"", 0};
  char bytes[256];
  for (;;) {  // until the terminal's last process has closed it (EIO)
    const ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n > 0) {
      run.shown.append(bytes, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::waitpid(child, &run.status, 0);
  ::close(master);
  return run;
}

// A line drawn once, a third of the way, after the moment a line waits before it is drawn.
void drawn_a_third_of_the_way(fieldfile::progress_line& line) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  line.update(file_size / 3);
}

TEST(FieldfileProgress, TheLastUpdateTellsTheWholeFileBeforeTheLineIsErased) {
  const terminal_run run = on_a_terminal([] {
    fieldfile::progress_line line(file_size);
    drawn_a_third_of_the_way(line);
  });
  EXPECT_EQ(run.shown, third_read + all_read + erased);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
}

TEST(FieldfileProgress, ASignalThatEndsTheProcessErasesTheLineFirst) {
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    const terminal_run run = on_a_terminal([s] {
      fieldfile::progress_line line(file_size);
      drawn_a_third_of_the_way(line);
      ::raise(s);
    });
    EXPECT_EQ(run.shown, third_read + erased) << strsignal(s);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == s) << strsignal(s);
  }
}

// Once the line is gone, a signal ends the process as it did before, writing nothing.
TEST(FieldfileProgress, TheSignalsAreAsBeforeOnceTheLineIsGone) {
  const terminal_run run = on_a_terminal([] {
    {
      fieldfile::progress_line line(file_size);
      drawn_a_third_of_the_way(line);
    }
    ::raise(SIGTERM);
  });
  EXPECT_EQ(run.shown, third_read + all_read + erased);
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM);
}

}  // namespace

/*
 * Builds the texts that the end-to-end tests feed to a checker and expect back from it, and sets
 * up the special files of the failure cases. Example texts go through fieldfile's append
 * functions, while the expected failure and fatal lines are spelled out here. A run's result then
 * meets such text in expect_run, where a mismatch is recorded as a test failure. Setting up a
 * socket or FIFO throws instead, since the test could not go on without it.
 */
#include "tests/support/checker_fixtures.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <stdexcept>
#include <thread>

#include "tests/oracle/text_lines.hpp"

namespace testing_support {

using fieldfile::encoding;

std::string value_text(encoding e, const mpz_class& v) {
  std::string out;
  fieldfile::append_value(out, e, v);
  return out;
}

std::string example_text(encoding e, harness::operation op, const mpz_class& a, const mpz_class& b,
                         const mpz_class& c) {
  std::string out;
  fieldfile::append_example(out, e, op, fieldfile::example{a, b, c});
  return out;
}

std::string generated_text(encoding e, const fieldfile::generation& g) {
  return fieldfile::file_text(e, g.op, fieldfile::generate(g));
}

std::string failing_example(encoding e, harness::operation op) {
  return example_text(e, op, 1, 1, 5);
}

const checker& checker_of(fieldfile::encoding e) {
  return e == fieldfile::encoding::narrow ? narrowcheck
         : e == fieldfile::encoding::wide ? widecheck
                                          : refcheck;
}

std::string encoding_option(fieldfile::encoding e) {
  // The suffix starts with a dot that the option lacks: ".narrow" becomes "narrow".
  return std::string(fieldfile::suffix(e).substr(1));
}

std::vector<std::string> split_lines(std::string_view text) {
  const std::vector<std::string_view> lines = oracle::lines_of(text);
  return {lines.begin(), lines.end()};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string failure_lines(std::uint64_t example_number, std::uint64_t times) {
  const std::string line = "Example " + std::to_string(example_number) + " failed.\n";
  std::string text;
  for (std::uint64_t k = 0; k < times; ++k)
    text += line;
  return text;
}

std::string fatal_line(const std::string& filename, int error_number) {
  std::string description = "Sys_error(\"" + filename + ": " + std::strerror(error_number) + "\")";
  description.resize(std::min<std::size_t>(description.size(), 255));
  // The cut applies to the whole description, so a long filename costs the end first: at 257
  // characters the closing quote and parenthesis go. The minimum keeps a shorter description from
  // being padded with null characters.
  return "Fatal error: exception " + description + "\n";
}

void make_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating null, which the copy below includes.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  if (bound != 0) throw std::runtime_error("bind failed: " + path);
}

namespace {

// Writes all of content to fd. A reader that has gone away ends the write: SIGPIPE is held back
// for the writing thread and discarded.
void write_fifo(int fd, std::string_view content) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  const timespec no_wait{0, 0};
  // Takes a pending SIGPIPE without waiting. This must precede restoring the mask, or unblocking
  // would deliver the signal and could end the test process.
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

run_result run_with_file_removed_after_first_open(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::string& path,
                                                  const std::string& content) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed: " + path);
  // The program runs on another thread because its open of the FIFO blocks until a writer appears,
  // and this thread has to be that writer.
  auto run = std::async(std::launch::async, [&] { return run_program(program, args); });
  // A write end opens without waiting only once the program holds the read end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int fd;
  while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::unlink(path.c_str());
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, 0);
    // The descriptor is blocking again by now, so content larger than the pipe waits for the
    // reader instead of stopping at EAGAIN.
    write_fifo(fd, content);
    ::close(fd);
  } else {
    ADD_FAILURE() << "the program never opened " << path;
  }
  // Closing the write end has given the program its end of file; get waits for it to finish and
  // rethrows what run_program threw.
  return run.get();
}

void expect_run(const run_result& result, std::string_view err, int status) {
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, status);
}

}  // namespace testing_support

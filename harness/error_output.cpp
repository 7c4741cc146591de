#include "harness/error_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace harness {
namespace {

std::array<char, error_buffer_size> buffer;
std::size_t used = 0;
std::terminate_handler runtime_terminate = nullptr;

[[noreturn]] void flush_and_terminate() {
  error_flush();
  if (runtime_terminate != nullptr) runtime_terminate();
  std::abort();
}

// Waits until standard error, left non-blocking by whoever opened it, can take more bytes.
// Returns false when it cannot wait.
bool wait_until_writable() {
  pollfd error{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
  while (::poll(&error, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Writes the whole block. A full non-blocking descriptor is waited for and an interrupted
// write retried; any other error drops the rest of the block.
void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_until_writable()) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void error_write(std::string_view text) {
  while (!text.empty()) {
    if (used == buffer.size()) error_flush();
    const std::size_t n = std::min(text.size(), buffer.size() - used);
    std::memcpy(buffer.data() + used, text.data(), n);
    used += n;
    text.remove_prefix(n);
  }
}

void error_flush() {
  write_all(buffer.data(), used);
  used = 0;
}

void flush_before_terminate() {
  const std::terminate_handler previous = std::set_terminate(flush_and_terminate);
  if (previous != flush_and_terminate) runtime_terminate = previous;
}

}  // namespace harness

#include "harness/error_output.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace harness {
namespace {

std::array<char, error_buffer_size> buffer;
std::size_t used = 0;

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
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

}  // namespace harness

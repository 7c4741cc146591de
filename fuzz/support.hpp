// What the fuzz targets share: the failed-check exit, example files in memory, the
// check-procedure driver and the start-up of the two limb layouts side by side.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "limb/layouts.hpp"

namespace fuzz_support {

// A failed check aborts, which the fuzzer reports with the input that caused it.
inline void require(bool condition) {
  if (!condition) std::abort();
}

// A file in memory holding exactly the pieces one after the other, open for reading at its
// start: what the run loop hands a check procedure, without touching the file system. One memory
// file serves every input, so that its pages are not made anew each time; each call hands out a
// new descriptor of it, which the example stream closes.
inline int memory_file(std::initializer_list<std::string_view> pieces) {
  static const int file = ::memfd_create("example", MFD_CLOEXEC);
  require(file >= 0);
  off_t size = 0;
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      const ssize_t n = ::pwrite(file, piece.data(), piece.size(), size);
      require(n > 0);
      piece.remove_prefix(static_cast<std::size_t>(n));
      size += n;
    }
  }
  require(::ftruncate(file, size) == 0);
  const int fd = ::dup(file);
  require(fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

// "0" bytes that put the first stream block boundary offset bytes (at most block_size - 1)
// into what follows them; with the last of them a line feed, they are a line of their own.
inline std::string_view boundary_zeros(std::size_t offset) {
  static const std::string zeros(harness::example_stream::block_size, '0');
  return std::string_view(zeros).substr(offset);
}

// Runs one of n check procedures on an example file made from the fuzzer's input, read through
// the example stream from a file in memory as the run loop reads it. The procedure must end by
// an exception, whatever the bytes.
//
// Input: a selector byte, then the example file. With k = selector - '0' (modulo 256), k % n
// picks the procedure. When k % 2n >= n, two more bytes (little-endian) give an offset, and the
// file is preceded by "0" bytes that prolong its first line without changing its value when that
// line is a plain number, so that the first block boundary falls that many bytes (modulo their
// count plus one) into the example bytes.
inline void check_example_file(std::string_view input,
                               std::span<const harness::check_procedure> procedures) {
  if (input.empty()) return;
  const std::size_t n = procedures.size();
  const std::size_t k = static_cast<unsigned char>(input[0] - '0');
  input.remove_prefix(1);
  std::string_view zeros;
  if (k % (2 * n) >= n) {
    if (input.size() < 2) return;
    const std::size_t offset = static_cast<unsigned char>(input[0]) |
                               std::size_t{static_cast<unsigned char>(input[1])} << 8;
    input.remove_prefix(2);
    zeros = boundary_zeros(offset % (input.size() + 1));
  }
  try {
    harness::example_stream stream(memory_file({zeros, input}));
    procedures[k % n](stream);
  } catch (...) {
    return;  // every ending of a check procedure is an exception
  }
  std::abort();  // a check procedure never returns normally
}

// Start-up of both layouts: the tables of the products.
inline void start_up_layouts() {
  limb::narrow::start_up();
  limb::wide::start_up();
}

}  // namespace fuzz_support

// What the fuzz targets share: the failed-check exit, example files in memory, the selector byte
// that chooses what an input is for, the check-procedure driver and the start-up of the two limb
// layouts side by side.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "limb/layouts.hpp"

// A target's start-up, made once before its first input: start_up() with no arguments.
#define FUZZ_TARGET_START_UP(start_up)                                   \
  extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) { \
    start_up();                                                          \
    return 0;                                                            \
  }

namespace fuzz_support {

// The fuzzer's input as text.
inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the first line off the input, with its line feed; the input keeps what follows it.
inline std::string_view take_line(std::string_view& input) {
  const std::size_t line_feed = input.find('\n');
  const std::string_view line = input.substr(0, line_feed);
  input = line_feed == std::string_view::npos ? std::string_view() : input.substr(line_feed + 1);
  return line;
}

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

// The selector byte: the first byte of a target's input (integer_line's first byte after its
// line) chooses what the rest of the input is for. Its value less '0' (modulo 256), so that a
// seed can begin with a digit naming its choice, is read as a number of mixed radix: each call
// of pick(n) takes its next digit, from 0 to n - 1, the first call the least significant one.
class selector {
 public:
  explicit selector(char byte) : k_(static_cast<unsigned char>(byte - '0')) {}

  std::size_t pick(std::size_t n) {
    const std::size_t choice = k_ % n;
    k_ /= n;
    return choice;
  }

 private:
  std::size_t k_;
};

// Takes the selector byte off the front of input; none when the input is empty.
inline std::optional<selector> take_selector(std::string_view& input) {
  if (input.empty()) return std::nullopt;
  const selector s(input[0]);
  input.remove_prefix(1);
  return s;
}

// The rarer choice: a block boundary of the stream inside the bytes that matter. Putting it there
// takes a block of "0" bytes in front of them, which every reader then goes through, so the
// selector's next digit, of boundary_rarity values, asks for it only at its last value, and
// inputs stay small by default. (fuzz/CMakeLists.txt makes seeds by the same rule.)
inline constexpr std::size_t boundary_rarity = 8;

// When the selector asks for the block boundary, takes the two bytes (little-endian, missing
// ones zero) after it off input and returns them, the offset; otherwise none.
inline std::optional<std::size_t> take_boundary(selector& s, std::string_view& input) {
  if (s.pick(boundary_rarity) != boundary_rarity - 1) return std::nullopt;
  std::size_t offset = 0;
  for (int byte = 0; byte < 2 && !input.empty(); ++byte) {
    offset |= std::size_t{static_cast<unsigned char>(input[0])} << (8 * byte);
    input.remove_prefix(1);
  }
  return offset;
}

// "0" bytes that put the first stream block boundary offset bytes (at most block_size - 1)
// into what follows them; with the last of them a line feed, they are a line of their own.
inline std::string_view boundary_zeros(std::size_t offset) {
  static const std::string zeros(harness::example_stream::block_size, '0');
  return std::string_view(zeros).substr(offset);
}

// The "0" bytes to put in front of a file of file_size bytes: none without a boundary offset;
// with one, those that put the first block boundary offset bytes (modulo file_size + 1) into
// the file, prolonging its first line without changing its value when that line is a plain
// number.
inline std::string_view zeros_before(const std::optional<std::size_t>& offset,
                                     std::size_t file_size) {
  return offset ? boundary_zeros(*offset % (file_size + 1)) : std::string_view();
}

// Runs one of n check procedures on an example file made from the fuzzer's input, read through
// the example stream from a file in memory as the run loop reads it. The procedure must end by
// an exception, whatever the bytes.
//
// Input: the selector byte, then the example file. pick(n) is the procedure; take_boundary may
// put the file behind a block boundary.
inline void check_example_file(std::string_view input,
                               std::span<const harness::check_procedure> procedures) {
  std::optional<selector> s = take_selector(input);
  if (!s) return;
  const std::size_t procedure = s->pick(procedures.size());
  const std::optional<std::size_t> offset = take_boundary(*s, input);
  try {
    harness::example_stream stream(memory_file({zeros_before(offset, input.size()), input}));
    procedures[procedure](stream);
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

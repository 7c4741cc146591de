// The plain decimal lines of the stream's buffer, read in place a window at a time.
//
// A plain decimal line is 1 to 79 decimal digits and nothing else, its value below 2^256 and its
// line feed in the stream's buffer: the commonest line of a decimal example file. Such a line
// is read into the fixed four-limb form without keeping its digits (integer_line.hpp); every
// other line is left, unconsumed, to the integer-line rule, which gives it the same value.
//
// The readers that do so are kept in a list in order of preference, each able to say whether
// the processor can run it; start_up picks the first that can, once, and the tests and fuzz
// targets run every one of them. The vector readers work on a window of the buffer at a time:
// they find its line feeds and its bytes that are no decimal digit as bitmaps, one bit per
// byte, check the whole window with one test (every such byte is a line feed), list its lines
// from the bitmap of line feeds and convert them ahead, with multiply-adds on many digits at
// once: the AVX-512 reader eight lines together, the AVX2 reader one line at a time. A window
// that holds anything else ends before the line that holds it, and that line goes to the rule.
// The portable reader scans each line on its own, sixteen bytes at a time (read_plain_decimal).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "harness/example_stream.hpp"
#include "reference/integer_line.hpp"

namespace reference {

// What a window reader knows of the stream's buffer: the lines of its last window, converted
// ahead. The window is a run of bytes, at most window_bytes and about as many as hold batch
// lines, that was checked to hold only decimal digits and line feeds; its lines (up to batch of
// them, each ending in a line feed within it) are listed with their values, next being the one
// the stream is at. A line that is not plain (empty, too long, or 2^256 or more) is listed as
// declined.
struct plain_window {
  static constexpr std::size_t window_bytes = 4096;
  static constexpr std::size_t window_words = window_bytes / 64;
  static constexpr std::size_t batch = 32;
  // The bytes from readable_from to the window's end lie in the buffer.
  const char* readable_from = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;
  std::array<const char*, batch> starts{};
  std::array<const char*, batch> feeds{};
  std::array<bool, batch> taken{};
  std::array<fixed_integer, batch> values{};
};

// One way of reading plain decimal lines.
struct plain_reader {
  const char* name;
  // Whether this processor can run it.
  bool (*supported)();
  // Reads the next line of input into value when it is a plain decimal line: consumes it and
  // returns true. Otherwise returns false and consumes nothing.
  bool (*read)(plain_window& window, harness::example_stream& input, fixed_integer& value);
};

// The readers, in order of preference; the portable one, which every processor runs, last.
std::span<const plain_reader> plain_readers();

// Chooses the first supported reader; once, at start-up.
void choose_plain_reader();
// The reader that plain_lines uses unless told otherwise: the one chosen, which is chosen here
// if the program has not, so that no program reads with a slower reader than it could by
// omission.
const plain_reader& chosen_plain_reader();

// A reader with its window over one example stream. Every line of the stream must be offered to
// read first, and a line it declines be read by the integer-line rule: the stream then refills
// its buffer only after read has declined a line for want of a line feed in a window, which
// leaves the window empty, so that no window outlives the bytes it describes.
class plain_lines {
 public:
  explicit plain_lines(const plain_reader& reader = chosen_plain_reader()) : reader_(&reader) {}

  // Forgets the window, for a stream that moves to other bytes: a line listed there could
  // otherwise be taken again where the new bytes start at the same place in the buffer.
  void restart() { window_ = {}; }

  bool read(harness::example_stream& input, fixed_integer& value) {
    if (window_.next < window_.count && window_.starts[window_.next] == input.buffered())
        [[likely]] {
      return take_listed(window_, input, value);
    }
    return reader_->read(window_, input, value);
  }

  // Takes the next listed line of window, at which the stream stands: its value when it was
  // taken (consuming it), false when it was declined (the rule reads it to its line feed).
  static bool take_listed(plain_window& window, harness::example_stream& input,
                          fixed_integer& value) {
    const std::size_t i = window.next++;
    if (!window.taken[i]) return false;
    value = window.values[i];
    input.consume_to(window.feeds[i] + 1);
    return true;
  }

 private:
  const plain_reader* reader_;
  plain_window window_;
};

// Reads one line into value: in place when plain takes it, by read_integer when not.
inline void read_value(harness::example_stream& input, plain_lines& plain, integer_line& line,
                       line_value& value) {
  value.is_fixed = plain.read(input, value.fixed);
  if (!value.is_fixed) read_integer(input, line, value.general);
}

}  // namespace reference

// The integer-line rule: how one line of a decimal example file becomes an integer.
//
//   ["-"] ["+"] [prefix] {"0"} {digit}
//
// sign    an optional "-" (the value is negative), then an optional "+": -+7 is -7, while +-7
//         is malformed.
// prefix  "0x"/"0X" base 16, "0o"/"0O" base 8, "0b"/"0B" base 2. Without one the base is 10
//         and a leading "0" is an ordinary digit, so 007 is 7.
// zeros   leading zeros are skipped.
// digits  every remaining character, up to the end of the line, is a digit of the base (0-9,
//         a-f, A-F, with a value below the base); the magnitude has no size limit. When nothing
//         remains the value is 0: the empty line, "-", "+", "-+", a bare prefix and "-0".
//
// Anything else anywhere makes the line malformed: blanks, tabs, a carriage return,
// underscores, a second sign, a digit too large for the base.
//
// The characters are checked as the line streams in, so a malformed line is known at its first
// bad character and the rest of it is never read. The values of the significant digits are
// kept, one byte each, and GMP converts them only once the whole line has passed; leading zeros
// are never kept, so only the significant part of a line is held.
//
// The commonest line, a plain decimal number below 2^256 that lies whole in the stream's buffer,
// takes a path of its own: it is checked and converted in place, without keeping its digits,
// into the fixed four-limb form that the checks compute on with GMP's mpn layer, by
// read_plain_decimal one line at a time or by the readers of plain_lines.hpp a window at a time.
// Every other line, and every line that path declines, goes to the general rule.
#pragma once

#include <gmp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_failure.hpp"
#include "reference/integer.hpp"

namespace reference {

class integer_line {
 public:
  integer_line() = default;
  ~integer_line();
  integer_line(const integer_line&) = delete;
  integer_line& operator=(const integer_line&) = delete;

  // Starts a new line; the memory for digits is kept.
  void restart() {
    stage_ = stage::start;
    negative_ = false;
    base_ = 10;
    skipped_ = 0;
    count_ = 0;
  }

  // Takes the next piece of the line. Returns false as soon as the line breaks the rule,
  // whatever would follow; it must then not be fed again. Ends the check when there is no
  // memory to keep the digits.
  bool feed(std::string_view piece);

  bool negative() const { return negative_; }
  unsigned base() const { return base_; }
  // The bytes before the first significant digit: sign, prefix and leading zeros.
  std::size_t skipped() const { return skipped_; }

  // Puts the value of a line that has passed into value.
  void convert(integer& value) const;

  // The significant digits kept so far, and a way to drop them for a line that is only checked
  // from then on (its value is no longer converted).
  std::size_t significant_digits() const { return count_; }
  void forget_digits() { count_ = 0; }

  // Why the line broke the rule, once feed has said it does.
  const harness::text_failure& failure() const { return failure_; }

 private:
  enum class stage : std::uint8_t { start, after_minus, after_plus, first_zero, zeros, digits };

  // Fails at the first character from at on that is not a digit of the base, recording it
  // (feed records whether it starts the line); there is one before end.
  [[gnu::cold]] bool fail(const char* at, const char* end);
  // The steps of feed, defined and used in integer_line.cpp only: inline, so that they are
  // compiled into feed instead of being called once per line.
  inline const char* take_prefix(const char* next, const char* end);
  inline bool take_digits(const char* next, const char* end);
  inline void make_room(std::size_t more);

  stage stage_ = stage::start;
  bool negative_ = false;
  unsigned base_ = 10;
  std::size_t skipped_ = 0;
  // The significant digit values stand at storage_ + digit_pad, after digit_pad zero bytes: a
  // group of sixteen values that starts before the first digit reads as leading zeros there.
  static constexpr std::size_t digit_pad = 16;
  std::uint8_t* storage_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  // Why the line failed, and where.
  harness::text_failure failure_{};
  const char* failed_at_ = nullptr;
};

// An integer below 2^256 in four 64-bit limbs, the least significant first, as GMP's mpn
// functions take it.
inline constexpr std::size_t fixed_limbs = 4;
using fixed_integer = std::array<mp_limb_t, fixed_limbs>;

// Reads the next line in place when it is 1 to 79 decimal digits and nothing else, its value is
// below 2^256 and its line feed lies in the stream's buffer: stores the value, consumes the line
// and returns true. Otherwise returns false and consumes nothing, and the line is read_integer's;
// the integer-line rule gives such a line the same value. Always false where GMP's limbs are not
// 64-bit words or the machine is not little-endian.
bool read_plain_decimal(harness::example_stream& input, fixed_integer& value);

// Reads one line of input into value by the integer-line rule, checking its characters as the
// line streams in. The end of input or a malformed line ends the check; a malformed line ends
// it at its first bad character.
inline void read_integer(harness::example_stream& input, integer_line& line, integer& value) {
  line.restart();
  const bool got_line = input.read_line([&line](std::string_view piece) {
    if (!line.feed(piece)) harness::end_check();
  });
  if (!got_line) harness::end_check();
  line.convert(value);
}

// The value of one integer line: in fixed form when it was read in place, otherwise in the GMP
// integer.
struct line_value {
  fixed_integer fixed{};
  integer general;
  bool is_fixed = false;
};

// Puts a value held in fixed form into its GMP integer as well.
void copy_fixed_to_general(line_value& value);

}  // namespace reference

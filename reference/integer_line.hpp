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
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_failure.hpp"
#include "harness/text_to_int.hpp"
#include "reference/integer.hpp"

namespace reference {

// KeepsDigits: whether the values of the significant digits are kept for conversion, or the
// line is only checked.
template <bool KeepsDigits>
class basic_integer_line {
 public:
  basic_integer_line() = default;
  ~basic_integer_line() { std::free(storage_); }
  basic_integer_line(const basic_integer_line&) = delete;
  basic_integer_line& operator=(const basic_integer_line&) = delete;

  // Starts a new line; the memory for digits is kept.
  void restart() {
    stage_ = stage::start;
    negative_ = false;
    base_ = 10;
    skipped_ = 0;
    count_ = 0;
  }

  // Takes the next piece of the line. Returns false as soon as the line breaks the rule,
  // whatever would follow; it must then not be fed again. Throws std::bad_alloc when there is
  // no memory to keep the digits.
  bool feed(std::string_view piece);

  bool negative() const { return negative_; }
  unsigned base() const { return base_; }
  // The bytes before the first significant digit: sign, prefix and leading zeros.
  std::size_t skipped() const { return skipped_; }

  // Puts the value of a line that has passed into value (only where the digits are kept).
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
  bool fail(const char* at, const char* end) {
    while (harness::digit_value(*at) < base_)
      ++at;
    failure_.what = harness::text_failure::kind::bad_character;
    failure_.character = *at;
    failure_.base = base_;
    failure_.ends_piece = at + 1 == end;
    failed_at_ = at;
    stage_ = stage::digits;
    base_ = 0;  // no character is a digit of base 0, so a stray feed fails too
    return false;
  }
  // Checks decimal_block characters at once, in the compiler's vector types, and writes their
  // digit values to to; false when any of them is not a decimal digit.
  static constexpr std::size_t decimal_block = 16;
  static bool take_decimal_block(const char* from, std::uint8_t* to) {
    typedef std::uint8_t bytes __attribute__((vector_size(decimal_block)));
    bytes values;
    std::memcpy(&values, from, decimal_block);
    values -= '0';
    std::memcpy(to, &values, decimal_block);
    const auto over = values > 9;
    std::uint64_t halves[2];
    static_assert(sizeof over == sizeof halves);
    std::memcpy(halves, &over, sizeof halves);
    return (halves[0] | halves[1]) == 0;
  }
  const char* take_prefix(const char* next, const char* end);
  bool take_digits(const char* next, const char* end);
  void make_room(std::size_t more);

  stage stage_ = stage::start;
  bool negative_ = false;
  unsigned base_ = 10;
  std::size_t skipped_ = 0;
  // The significant digit values, when kept, stand at storage_ + digit_pad, after digit_pad
  // zero bytes: a group of sixteen values that starts before the first digit reads as leading
  // zeros there.
  static constexpr std::size_t digit_pad = 16;
  std::uint8_t* storage_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  // Why the line failed, and where.
  harness::text_failure failure_{};
  const char* failed_at_ = nullptr;
};

using integer_line = basic_integer_line<true>;

template <>
void integer_line::convert(integer& value) const;

template <bool KeepsDigits>
bool basic_integer_line<KeepsDigits>::feed(std::string_view piece) {
  const char* next = piece.data();
  const char* const end = next + piece.size();
  if (stage_ == stage::start && next != end && static_cast<unsigned char>(*next - '1') < 9) {
    stage_ = stage::digits;  // the commonest line: no sign, no prefix, no leading zero
  } else if (stage_ != stage::digits) {
    next = take_prefix(next, end);
    skipped_ += static_cast<std::size_t>(next - piece.data());
  }
  if (take_digits(next, end)) [[likely]]
    return true;
  failure_.at_start = failed_at_ == piece.data() && skipped_ == 0 && count_ == 0;
  return false;
}

// Sign, prefix and leading zeros: returns where the significant digits start, or end when the
// piece ends before them. Every character it passes over is valid there; the first one that is
// not is left to take_digits, which rejects it.
template <bool KeepsDigits>
const char* basic_integer_line<KeepsDigits>::take_prefix(const char* next, const char* end) {
  while (next != end) {
    const char c = *next;
    switch (stage_) {
      case stage::start:
        if (c == '-') {
          negative_ = true;
          stage_ = stage::after_minus;
          ++next;
          break;
        }
        [[fallthrough]];
      case stage::after_minus:
        if (c == '+') {
          stage_ = stage::after_plus;
          ++next;
          break;
        }
        [[fallthrough]];
      case stage::after_plus:
        if (c == '0') {
          stage_ = stage::first_zero;
          ++next;
        } else {
          stage_ = stage::zeros;
        }
        break;
      case stage::first_zero: {
        const char letter = static_cast<char>(c | 0x20);  // x, o and b in either case
        base_ = letter == 'x' ? 16 : letter == 'o' ? 8 : letter == 'b' ? 2 : 10;
        if (base_ != 10) ++next;  // a prefix; otherwise the "0" was a leading zero
        stage_ = stage::zeros;
        break;
      }
      case stage::zeros:
        while (next != end && *next == '0') {
          ++next;
        }
        if (next != end) {
          stage_ = stage::digits;
          return next;
        }
        break;
      case stage::digits:
        return next;
    }
  }
  return next;
}

template <bool KeepsDigits>
bool basic_integer_line<KeepsDigits>::take_digits(const char* next, const char* end) {
  if constexpr (KeepsDigits) {
    // Nothing to keep: a line of only sign, prefix and zeros may not have any storage yet.
    if (next == end) return true;
    make_room(static_cast<std::size_t>(end - next));
    std::uint8_t* out = storage_ + digit_pad + count_;
    if (base_ == 10) {
      // Sixteen characters at a time: within the digits every character must be a decimal
      // digit, so any other makes the line malformed.
      constexpr std::size_t block = decimal_block;
      const char* const first = next;
      for (; static_cast<std::size_t>(end - next) >= block; next += block, out += block) {
        if (!take_decimal_block(next, out)) return fail(next, end);
      }
      // The last few characters as the block that ends the piece, when it has one.
      const std::size_t rest = static_cast<std::size_t>(end - next);
      if (rest != 0 && static_cast<std::size_t>(end - first) >= block) {
        if (!take_decimal_block(end - block, out + rest - block)) return fail(next, end);
        next = end;
        out += rest;
      }
    }
    for (; next != end; ++next) {
      const unsigned d = harness::digit_value(*next);
      if (d >= base_) return fail(next, end);
      *out++ = static_cast<std::uint8_t>(d);
    }
    count_ = static_cast<std::size_t>(out - (storage_ + digit_pad));
  } else {
    for (; next != end; ++next) {
      if (harness::digit_value(*next) >= base_) return fail(next, end);
    }
  }
  return true;
}

template <bool KeepsDigits>
void basic_integer_line<KeepsDigits>::make_room(std::size_t more) {
  if (capacity_ - count_ >= more) return;
  constexpr std::size_t least = 1024;
  std::size_t capacity = capacity_ < least ? least : 2 * capacity_;
  if (capacity - count_ < more) capacity = count_ + more;
  void* const grown = std::realloc(storage_, digit_pad + capacity);
  if (grown == nullptr) throw std::bad_alloc();
  if (storage_ == nullptr) std::memset(grown, 0, digit_pad);
  storage_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
}

// Reads one line of input into value by the integer-line rule, checking its characters as the
// line streams in. The end of input or a malformed line ends the check; a malformed line ends
// it at its first bad character.
inline void read_integer(harness::example_stream& input, integer_line& line, integer& value) {
  line.restart();
  const bool got_line = input.read_line([&line](std::string_view piece, bool /*last*/) {
    if (!line.feed(piece)) harness::end_check();
  });
  if (!got_line) harness::end_check();
  line.convert(value);
}

}  // namespace reference

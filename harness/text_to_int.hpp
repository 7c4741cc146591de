// The integer text rule: how a command-line count and every limb line become a signed 63-bit
// integer.
//
//   [sign] [prefix] digit { digit | "_" }
//
// sign    one "-" (negative) or "+" (skipped), at most one.
// prefix  "0x"/"0X" base 16, "0o"/"0O" base 8, "0b"/"0B" base 2, "0u"/"0U" base 10; any prefix
//         makes the text unsigned-form. Without one the base is 10 and the text signed-form; a
//         "0" not followed by one of those letters is an ordinary digit.
// digits  0-9, a-f, A-F, each below the base. The first character after sign and prefix must be
//         a digit; after it underscores may stand anywhere and are skipped. Digits accumulate in
//         an unsigned 64-bit value as value * base + digit; overflow of either step fails.
// end     anything that is neither digit nor underscore fails, so do blanks and carriage returns.
// range   signed-form: -2^62 ... 2^62 - 1. Unsigned-form: magnitude below 2^63, then the sign is
//         applied and the result reduced modulo 2^63 into -2^62 ... 2^62 - 1.
//
// The rule is implemented once, by int_text_parser, which takes the text in pieces so that a
// line of any length can be converted as it streams past; text_to_int is the one-piece form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "harness/int63.hpp"
#include "harness/text_failure.hpp"

namespace harness {

// Value of an ASCII digit character, or not_a_digit.
inline constexpr std::uint8_t not_a_digit = 0xff;
inline constexpr std::array<std::uint8_t, 256> digit_values = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(not_a_digit);
  for (int c = '0'; c <= '9'; ++c)
    t[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}();

constexpr unsigned digit_value(char c) {
  return digit_values[static_cast<unsigned char>(c)];
}

class int_text_parser {
 public:
  // Takes the next piece of the text. Returns false as soon as the text cannot be valid
  // whatever follows; the parser must then not be fed again.
  constexpr bool feed(std::string_view piece);

  // The value of the whole text fed so far, or nothing when it breaks the rule.
  constexpr std::optional<std::int64_t> finish() const;

  // Why the text breaks the rule, once feed or finish has said it does.
  constexpr text_failure failure() const;

 private:
  enum class state : std::uint8_t { start, after_sign, leading_zero, after_prefix, digits, failed };

  constexpr bool fail() {
    state_ = state::failed;
    return false;
  }
  // Fails at character i of piece, recording it.
  constexpr bool fail_at(std::string_view piece, std::size_t i) {
    failure_.what = state_ == state::after_sign && (piece[i] == '-' || piece[i] == '+')
                        ? text_failure::kind::second_sign
                        : text_failure::kind::bad_character;
    failure_.character = piece[i];
    failure_.base = base_;
    failure_.at_start = state_ == state::start;
    failure_.ends_piece = i + 1 == piece.size();
    return fail();
  }
  constexpr bool accumulate(std::string_view digits);

  state state_ = state::start;
  bool negative_ = false;
  bool unsigned_form_ = false;
  unsigned base_ = 10;
  std::uint64_t magnitude_ = 0;
  text_failure failure_{};
};

constexpr bool int_text_parser::feed(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size()) {
    const char c = piece[i];
    switch (state_) {
      case state::start:
        if (c == '-' || c == '+') {
          negative_ = c == '-';
          state_ = state::after_sign;
          ++i;
          break;
        }
        [[fallthrough]];
      case state::after_sign:
        if (c == '0') {
          state_ = state::leading_zero;
          ++i;
        } else if (digit_value(c) < 10) {
          state_ = state::digits;
        } else {
          return fail_at(piece, i);
        }
        break;
      case state::leading_zero: {
        unsigned base = 0;
        switch (c) {
          case 'x':
          case 'X':
            base = 16;
            break;
          case 'o':
          case 'O':
            base = 8;
            break;
          case 'b':
          case 'B':
            base = 2;
            break;
          case 'u':
          case 'U':
            base = 10;
            break;
          default:
            break;
        }
        if (base != 0) {
          base_ = base;
          unsigned_form_ = true;
          state_ = state::after_prefix;
          ++i;
        } else {
          state_ = state::digits;  // the "0" was the first digit; magnitude_ is still 0
        }
        break;
      }
      case state::after_prefix:
        if (digit_value(c) >= base_) return fail_at(piece, i);
        state_ = state::digits;
        break;
      case state::digits:
        return accumulate(piece.substr(i));
      case state::failed:
        return false;
    }
  }
  return true;
}

constexpr bool int_text_parser::accumulate(std::string_view digits) {
  std::uint64_t value = magnitude_;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '_') continue;
    const unsigned d = digit_value(c);
    if (d >= base_) return fail_at(digits, i);
    if (__builtin_mul_overflow(value, std::uint64_t{base_}, &value) ||
        __builtin_add_overflow(value, std::uint64_t{d}, &value)) {
      failure_.what = text_failure::kind::too_many_bits;
      return fail();
    }
  }
  magnitude_ = value;
  return true;
}

constexpr std::optional<std::int64_t> int_text_parser::finish() const {
  if (state_ != state::digits && state_ != state::leading_zero) return std::nullopt;
  constexpr std::uint64_t two_62 = std::uint64_t{1} << 62;
  if (unsigned_form_) {
    if (magnitude_ >= 2 * two_62) return std::nullopt;
    return reduce_to_int63(negative_ ? 0 - magnitude_ : magnitude_);
  }
  if (negative_) {
    if (magnitude_ > two_62) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude_);
  }
  if (magnitude_ >= two_62) return std::nullopt;
  return static_cast<std::int64_t>(magnitude_);
}

constexpr text_failure int_text_parser::failure() const {
  switch (state_) {
    case state::failed:
      return failure_;
    case state::start:
      return {.what = text_failure::kind::empty};
    case state::after_sign:
      return {.what = text_failure::kind::no_digits};
    case state::after_prefix:
      return {.what = text_failure::kind::no_digits, .base = base_, .after_prefix = true};
    case state::leading_zero:
    case state::digits:
      break;
  }
  // The digits were read but lie outside the range.
  return {.what = finish() ? text_failure::kind::none : text_failure::kind::too_many_bits,
          .base = base_};
}

// The integer text rule on a whole text.
constexpr std::optional<std::int64_t> text_to_int(std::string_view text) {
  int_text_parser parser;
  if (!parser.feed(text)) return std::nullopt;
  return parser.finish();
}

}  // namespace harness

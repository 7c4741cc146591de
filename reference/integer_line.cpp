#include "reference/integer_line.hpp"

#include <gmp.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "harness/digit_words.hpp"
#include "harness/text_to_int.hpp"
#include "reference/working_memory.hpp"

namespace reference {
namespace {

// Decimal text eight bytes to a word (harness/digit_words.hpp).
using harness::ascii_zeros;
using harness::eight_digits_number;
using harness::leading_digit_count;
using harness::load_word;
using harness::not_digits;

// Checks decimal_block characters at once, a word at a time, and writes their digit values to
// to; false when any of them is not a decimal digit.
constexpr std::size_t decimal_block = 16;
bool take_decimal_block(const char* from, std::uint8_t* to) {
  const std::uint64_t first_eight = load_word(from);
  const std::uint64_t last_eight = load_word(from + 8);
  const std::uint64_t values[2] = {first_eight - ascii_zeros, last_eight - ascii_zeros};
  std::memcpy(to, values, decimal_block);
  return (not_digits(first_eight) | not_digits(last_eight)) == 0;
}

// The limbs mpn_set_str may write for count digits of base: room for the largest number of
// that many digits, and one limb more. A decimal digit carries log2(10) < 3.322 bits.
std::size_t conversion_limbs(std::size_t count, unsigned base) {
  std::size_t bits = 0;
  switch (base) {
    case 2:
      bits = count;
      break;
    case 8:
      bits = 3 * count;
      break;
    case 16:
      bits = 4 * count;
      break;
    default:
      bits = count / 1000 * 3322 + count % 1000 * 3322 / 1000 + 1;
      break;
  }
  return bits / GMP_NUMB_BITS + 2;
}

// Decimal lines of up to this many significant digits (all values below 2^850) are converted
// here, straight into the integer's limbs, sixteen digits at a time: calling GMP's limb
// functions for values of a few limbs costs more than the arithmetic itself. Longer lines, and
// every other base, go to GMP's mpn_set_str, whose subquadratic conversion huge numbers need.
constexpr std::size_t short_decimal_digits = 256;

__extension__ using double_limb = unsigned __int128;

// The number written by sixteen decimal digit values, the first the most significant, given as
// two words in memory order (first the word of the first eight values).
std::uint64_t sixteen_digits(std::uint64_t first_eight, std::uint64_t last_eight) {
  return eight_digits_number(first_eight) * harness::powers_of_ten[8] +
         eight_digits_number(last_eight);
}

// The same from sixteen digit values in memory.
std::uint64_t sixteen_digits(const std::uint8_t* d) {
  return sixteen_digits(load_word(d), load_word(d + 8));
}

// limbs[0 ... size) := limbs[0 ... size) * factor + addend; returns the new size, which is one
// more when a carry leaves the top limb. limbs has room for it.
mp_size_t multiply_add(mp_limb_t* limbs, mp_size_t size, mp_limb_t factor, mp_limb_t addend) {
  mp_limb_t carry = addend;
  for (mp_size_t i = 0; i < size; ++i) {
    const double_limb t = double_limb{limbs[i]} * factor + carry;
    limbs[i] = static_cast<mp_limb_t>(t);
    carry = static_cast<mp_limb_t>(t >> 64);
  }
  if (carry != 0) limbs[size++] = carry;
  return size;
}

// Converts count (1 ... short_decimal_digits) decimal digit values, the first non-zero and
// the sixteen bytes before it zero, into out by Horner's rule on sixteen-digit chunks, the first
// chunk the short one; returns the limbs written. out has room for the value and one limb more.
mp_size_t convert_short_decimal(const std::uint8_t* d, std::size_t count, mp_limb_t* out) {
  constexpr std::size_t chunk = 16;
  constexpr mp_limb_t chunk_base = harness::powers_of_ten[16];
  // The first chunk's 1 ... 16 digits as the sixteen that end it; the zero bytes before the
  // first digit fill the rest.
  const std::size_t first = count % chunk == 0 ? chunk : count % chunk;
  out[0] = sixteen_digits(d + first - chunk);
  mp_size_t size = 1;
  for (d += first, count -= first; count > 0; d += chunk, count -= chunk) {
    size = multiply_add(out, size, chunk_base, sixteen_digits(d));
  }
  return size;
}

// The number written by the first count (1 ... 15) of sixteen characters, the first count of
// them decimal digits, given as two words in memory order: their digit values are moved to the
// end of the sixteen, and zero values move in before them.
std::uint64_t leading_digits(std::uint64_t first_eight, std::uint64_t last_eight, unsigned count) {
  // Only the bytes after the digits can be wrong, and they are shifted out: a borrow of the
  // subtraction runs towards the later bytes, and no digit's byte starts one.
  const double_limb values =
      (double_limb{last_eight - ascii_zeros} << 64) | (first_eight - ascii_zeros);
  const double_limb moved = values << (8 * (16 - count));
  return sixteen_digits(static_cast<std::uint64_t>(moved), static_cast<std::uint64_t>(moved >> 64));
}

}  // namespace

bool read_plain_decimal(harness::example_stream& input, fixed_integer& value) {
  if constexpr (std::endian::native != std::endian::little || GMP_NUMB_BITS != 64) {
    return false;
  }
  // Every load of sixteen bytes starts at or before the first character that is not a digit,
  // which is at the stream's sentinel at the latest.
  constexpr std::size_t chunk = 16;
  static_assert(chunk <= 1 + harness::example_stream::readable_after,
                "the example stream's padding must cover a load of sixteen characters");
  constexpr mp_limb_t chunk_base = harness::powers_of_ten[16];
  // 10^80 > 2^256: a value below 2^256 has at most four whole chunks of digits and a short one
  // (leading zeros included), and five limbs hold any number of 79 digits.
  constexpr std::size_t most_whole_chunks = 4;
  mp_limb_t limbs[fixed_limbs + 1];
  mp_size_t size = 0;
  const char* const text = input.buffered();
  const char* at = text;
  for (;;) {
    const std::uint64_t first_eight = load_word(at);
    const std::uint64_t last_eight = load_word(at + 8);
    const std::uint64_t first_rest = not_digits(first_eight);
    const std::uint64_t last_rest = not_digits(last_eight);
    if ((first_rest | last_rest) != 0) {
      const unsigned count =
          first_rest != 0 ? leading_digit_count(first_rest) : 8 + leading_digit_count(last_rest);
      if (count != 0) {
        size = multiply_add(limbs, size, harness::powers_of_ten[count],
                            leading_digits(first_eight, last_eight, count));
        at += count;
      }
      break;
    }
    if (static_cast<std::size_t>(at - text) == most_whole_chunks * chunk) return false;
    size = multiply_add(limbs, size, chunk_base,
                        sixteen_digits(first_eight - ascii_zeros, last_eight - ascii_zeros));
    at += chunk;
  }
  // The digits must make the whole line, its line feed in the buffer: the sentinel that ends
  // the buffered bytes is no line feed.
  if (at == text || *at != '\n' || size > static_cast<mp_size_t>(fixed_limbs)) return false;
  for (std::size_t i = 0; i < fixed_limbs; ++i)
    value[i] = static_cast<mp_size_t>(i) < size ? limbs[i] : 0;
  input.consume_to(at + 1);
  return true;
}

bool integer_line::feed(std::string_view piece) {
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

bool integer_line::fail(const char* at, const char* end) {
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

// Sign, prefix and leading zeros: returns where the significant digits start, or end when the
// piece ends before them. Every character it passes over is valid there; the first one that is
// not is left to take_digits, which rejects it.
const char* integer_line::take_prefix(const char* next, const char* end) {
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

bool integer_line::take_digits(const char* next, const char* end) {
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
  return true;
}

integer_line::~integer_line() {
  free_working_block(storage_);
}

void integer_line::make_room(std::size_t more) {
  if (capacity_ - count_ >= more) return;
  constexpr std::size_t least = 1024;
  std::size_t capacity = capacity_ < least ? least : 2 * capacity_;
  if (capacity - count_ < more) capacity = count_ + more;
  // The digits are kept in the reservation GMP works in (working_memory.hpp).
  void* const grown = secure_working_block(
      storage_, storage_ == nullptr ? 0 : digit_pad + capacity_, digit_pad + capacity);
  if (grown == nullptr) harness::end_check();
  if (storage_ == nullptr) std::memset(grown, 0, digit_pad);
  storage_ = static_cast<std::uint8_t*>(grown);
  capacity_ = capacity;
}

void integer_line::convert(integer& value) const {
  const std::size_t limbs = count_ == 0 ? 1 : conversion_limbs(count_, base_);
  secure_working_memory(limbs, value);
  if (count_ == 0) {
    mpz_set_ui(value.get(), 0);
    return;
  }
  mp_limb_t* const out = mpz_limbs_write(value.get(), static_cast<mp_size_t>(limbs));
  const std::uint8_t* const digits = storage_ + digit_pad;
  const mp_size_t size = base_ == 10 && count_ <= short_decimal_digits
                             ? convert_short_decimal(digits, count_, out)
                             : mpn_set_str(out, digits, count_, static_cast<int>(base_));
  mpz_limbs_finish(value.get(), negative_ ? -size : size);
}

void copy_fixed_to_general(line_value& value) {
  if (!value.is_fixed) return;
  secure_working_memory(fixed_limbs, value.general);
  mp_limb_t* const out = mpz_limbs_write(value.general.get(), fixed_limbs);
  std::memcpy(out, value.fixed.data(), sizeof value.fixed);
  mpz_limbs_finish(value.general.get(), fixed_limbs);
}

}  // namespace reference

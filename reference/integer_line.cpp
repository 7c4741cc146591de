#include "reference/integer_line.hpp"

#include <gmp.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reference/working_memory.hpp"

namespace reference {
namespace {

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

// The number written by sixteen decimal digit values, the first the most significant:
// neighbours are combined into pairs, fours and eights, then the two eights into one.
std::uint64_t sixteen_digits(const std::uint8_t* d) {
#if defined(__SSE2__)
  // Multiply-and-add on 16-bit lanes: every step combines lanes 2i and 2i + 1.
  const __m128i zero = _mm_setzero_si128();
  const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i by_10 = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
  const __m128i by_100 = _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100);
  const __m128i by_10000 = _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000);
  const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(values, zero), by_10),
                                        _mm_madd_epi16(_mm_unpackhi_epi8(values, zero), by_10));
  const __m128i fours = _mm_madd_epi16(pairs, by_100);
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), by_10000);
  const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
  return std::uint64_t{high} * 100000000 + low;
#else
  // The same steps inside 64-bit words, eight digits to a word.
  const auto eight_digits = [](const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
  };
  return eight_digits(d) * 100000000 + eight_digits(d + 8);
#endif
}

// Converts count (1 ... short_decimal_digits) decimal digit values, the first non-zero and
// the sixteen bytes before it zero, into out by Horner's rule on sixteen-digit chunks, the first
// chunk the short one; returns the limbs written. out has room for the value and one limb more.
mp_size_t convert_short_decimal(const std::uint8_t* d, std::size_t count, mp_limb_t* out) {
  constexpr std::size_t chunk = 16;
  constexpr mp_limb_t chunk_base = 10000000000000000;  // 10^16
  // The first chunk's 1 ... 16 digits as the sixteen that end it; the zero bytes before the
  // first digit fill the rest.
  const std::size_t first = count % chunk == 0 ? chunk : count % chunk;
  out[0] = sixteen_digits(d + first - chunk);
  mp_size_t size = 1;
  for (d += first, count -= first; count > 0; d += chunk, count -= chunk) {
    mp_limb_t carry = sixteen_digits(d);
    for (mp_size_t i = 0; i < size; ++i) {
      const double_limb t = double_limb{out[i]} * chunk_base + carry;
      out[i] = static_cast<mp_limb_t>(t);
      carry = static_cast<mp_limb_t>(t >> 64);
    }
    if (carry != 0) out[size++] = carry;
  }
  return size;
}

}  // namespace

template <>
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

}  // namespace reference

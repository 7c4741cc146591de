// Field elements modulo p = 2^256 - 2^32 - 977 on limbs, and their arithmetic: one design for
// every limb layout, instantiated by each limb checker for exactly one.
//
// A field element is limb_count limbs, index 0 the most significant:
//
//   value = sum of x[i] * 2^(limb_bits * (limb_count - 1 - i))
//
// A limb is a signed 63-bit integer (-2^62 ... 2^62 - 1) held in 64 bits. Every limb an
// operation writes is reduced modulo 2^63 into that range first, and the tests after a write
// look at the stored value. All operands are within the 63-bit range, so the 64-bit sums and
// differences computed before the reduction never overflow.
//
// Canonical form: limbs 1 ... limb_count - 1 within 0 ... M (M = 2^limb_bits - 1), the top limb
// within its top_bits bits (16 in the 30-bit layout, 8 in the 62-bit layout), value below p.
// The operations expect canonical operands and then give canonical results; any other operand
// runs through the same steps, and nothing is ever validated or reported.
//
// Bounds with canonical operands:
//
//                                  30-bit layout          62-bit layout
//   limb of an unreduced sum       0 ... 2^31 - 1         0 ... 2^63 - 1 (bit 62 is the carry)
//   top limb of an unreduced sum   at most 131071         at most 511
//   intermediates of a subtraction -2^30 ... 2^30 - 1     -2^62 ... 2^62 - 1
//
// In the 62-bit layout a limb sum of 2^62 or more leaves the 63-bit range; its reduction keeps
// bit 62 (the carry) and bits 0 to 61 (the new limb), so the stored limb and the carry are those
// of the plain sum.
//
// Values (intp) are never changed once made; registers (reg) are changed in place. Every
// operation puts its result into the last register among its arguments.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <type_traits>

#include "harness/int63.hpp"
#include "limb/carry_flag_sum.hpp"
#include "limb/packed_sum.hpp"
#include "limb/sizes.hpp"
#include "limb/verify.hpp"

namespace limb {

// p as four 64-bit words, least significant first.
inline constexpr std::array<std::uint64_t, 4> p_words = {0xFFFFFFFEFFFFFC2F, 0xFFFFFFFFFFFFFFFF,
                                                         0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};

// The limbs of a number below 2^256 given as four words, least significant first: limb i takes
// the Bits bits from bit Bits * (Count - 1 - i) on, which may straddle two words (limb 0, the
// top limb, the bits that are left).
template <int Bits, int Count>
constexpr std::array<limb_t, Count> limbs_of_words(const std::array<std::uint64_t, 4>& words) {
  std::array<limb_t, Count> limbs{};
  for (int i = Count - 1, at = 0; i >= 0; --i, at += Bits) {
    const int word = at / 64, shift = at % 64;
    std::uint64_t v = words[static_cast<std::size_t>(word)] >> shift;
    if (shift + Bits > 64 && word + 1 < 4)
      v |= words[static_cast<std::size_t>(word + 1)] << (64 - shift);
    limbs[static_cast<std::size_t>(i)] = static_cast<limb_t>(v & ((std::uint64_t{1} << Bits) - 1));
  }
  return limbs;
}

template <int LimbBits, int LimbCount>
struct field {
  static constexpr int limb_bits = LimbBits;
  static constexpr int limb_count = LimbCount;
  static constexpr int top_bits = sizes<LimbBits, LimbCount>::top_bits;
  static_assert(LimbBits >= 1 && LimbBits <= 62, "a limb and its carry must fit in 63 bits");
  static_assert(top_bits >= 1 && top_bits < LimbBits, "the top limb must have room for a carry");

  static constexpr limb_t carry_bit = limb_t{1} << LimbBits;  // B
  static constexpr limb_t mask = carry_bit - 1;               // M

  using intp = std::array<limb_t, LimbCount>;
  using reg = std::array<limb_t, LimbCount>;

  // ---- Constants and registers, in the order they come into being ----

  static constexpr intp small_value(limb_t v) {
    intp x{};
    x[LimbCount - 1] = v;
    return x;
  }

  static constexpr intp zero = small_value(0);
  static constexpr intp one = small_value(1);
  static constexpr intp two = small_value(2);
  static constexpr intp p = limbs_of_words<LimbBits, LimbCount>(p_words);
  // The register holding p. Nothing ever writes it.
  static constexpr reg p_reg = p;
  static constexpr intp p_minus_2 = [] {
    intp x = p;
    x[LimbCount - 1] -= 2;
    return x;
  }();

  static inline reg reg0{}, reg1{}, reg2{}, reg3{}, reg4{}, reg5{}, reg6{}, reg7{};

  // ---- Additive arithmetic ----

  // v reduced modulo 2^63 into the limb range; every limb written goes through it.
  static constexpr limb_t reduce63(limb_t v) { return harness::reduce_to_int63(v); }

  // True when r lies below p: limbs compared as signed integers, most significant first.
  static constexpr bool lt_reg_p(const reg& r) {
    for (int i = 0; i < LimbCount - 1; ++i) {
      if (r[i] < p[i]) return true;
      if (r[i] > p[i]) return false;
    }
    return r[LimbCount - 1] < p[LimbCount - 1];
  }

  // r := r - p, least significant limb first; a negative limb is masked and borrows from the
  // next. The top limb is masked like the others and a borrow out of it is dropped, so a
  // canonical r below p is left as r - p + 2^(limb_bits * limb_count).
  static constexpr void sub_reg_p(reg& r) {
    limb_t borrow = 0;
    for (int i = LimbCount - 1; i >= 0; --i) {
      const limb_t d = reduce63(r[i] - p_reg[i] - borrow);
      borrow = d < 0 ? 1 : 0;
      r[i] = d < 0 ? d & mask : d;
    }
  }

  // Canonical form: every limb within its width, the value below p.
  static constexpr bool canonical(const std::array<limb_t, LimbCount>& x) {
    if (x[0] < 0 || x[0] >= (limb_t{1} << top_bits)) return false;
    for (int i = 1; i < LimbCount; ++i)
      if (x[i] < 0 || x[i] > mask) return false;
    return lt_reg_p(x);
  }

  // One comparison, at most one subtraction: p ... 2p - 1 ends canonical.
  static constexpr void ensure_reg_modp(reg& r) {
    if (!lt_reg_p(r)) sub_reg_p(r);
  }

  static constexpr intp reg_to_intp(const reg& r) { return r; }
  static constexpr void set_reg_intp(reg& r, const intp& x) { r = x; }
  static constexpr void copy_reg_reg_intp(const reg& src, reg& dst) { dst = src; }

  // x[i] for 0 <= i <= limb_count - 2, the last limb for every other i.
  static constexpr limb_t intp_i_r(const intp& x, int i) {
    return i >= 0 && i < LimbCount - 1 ? x[i] : x[LimbCount - 1];
  }

  // acc := (acc + addend) mod p, where addend(i) gives limb i of the addend. The sum runs from
  // the least significant limb up; the carry is bit limb_bits of the stored limb (not a
  // comparison with B), and a carry out of the top limb is dropped. Each addend limb is read
  // before the accumulator limb of the same index is written, so the addend may be acc itself.
  template <class Addend>
  static constexpr void add_limbs(reg& acc, Addend addend) {
    bool canonical_operands = false;
    if constexpr (verify_build) {
      intp x{};
      for (int i = 0; i < LimbCount; ++i)
        x[i] = addend(i);
      canonical_operands = canonical(acc) && canonical(x);
    }
    limb_t carry = 0;
    for (int i = LimbCount - 1; i >= 0; --i) {
      // Both limbs are in -2^62 ... 2^62 - 1 and the carry is 0 or 1: no overflow.
      const limb_t s = reduce63(acc[i] + addend(i) + carry);
      carry = (s & carry_bit) != 0 ? 1 : 0;
      acc[i] = carry != 0 ? s & mask : s;
    }
    ensure_reg_modp(acc);
    if constexpr (verify_build) {
      verify(!canonical_operands || canonical(acc), "a sum of canonical values is canonical");
    }
  }

#ifdef LIMB_COUNT_ADDITIONS
  // Test builds count the modular additions of a value, the unit of work of the products.
  static inline std::uint64_t value_additions = 0;
#endif
  static constexpr void count_value_additions([[maybe_unused]] std::uint64_t n) {
#ifdef LIMB_COUNT_ADDITIONS
    if (!std::is_constant_evaluated()) value_additions += n;
#endif
  }
  static constexpr void count_value_addition() {
    count_value_additions(1);
  }

  // r := (r + x) mod p.
  static constexpr void add_reg_intp(reg& r, const intp& x) {
    count_value_addition();
    add_limbs(r, [&x](int i) { return intp_i_r(x, i); });
  }

  // b := (a + b) mod p; a is only read and may be b itself, which doubles it.
  static constexpr void add_reg_reg_intp(const reg& a, reg& b) {
    add_limbs(b, [&a](int i) { return a[i]; });
  }

  // r := p - r, not reduced. The top limb is never masked; a negative lower limb is masked and
  // borrows from the limbs before it as far as needed, the top limb taking the last borrow.
  static constexpr void minus_reg_intp(reg& r) {
    [[maybe_unused]] const bool canonical_operand = verify_build && canonical(r);
    r[0] = reduce63(p_reg[0] - r[0]);
    for (int i = 1; i < LimbCount; ++i) {
      r[i] = reduce63(p_reg[i] - r[i]);
      for (int k = i; k >= 1 && r[k] < 0; --k) {
        r[k] &= mask;
        r[k - 1] = reduce63(r[k - 1] - 1);
      }
    }
    if constexpr (verify_build) {
      verify(!canonical_operand || canonical(r) || r == p,
             "p - r of a canonical r is canonical or p");
    }
  }

  // ---- Bitwise products ----
  //
  // A product adds 2^(i+j) mod p for every set bit i of one factor and j of the other, in the
  // order i ascending, then j ascending, with one modular addition each: a product of operands
  // with A and B set bits costs exactly A * B modular additions. No limb is ever multiplied.
  // The additions are made on the packed sum (packed_sum.hpp), not by add_reg_intp; each gives
  // the canonical sum that add_reg_intp would, as every operand is canonical and a canonical
  // result is unique. The pairs go in turn to product_sums sums (carry_flag_sum.hpp), and
  // product_sums - 1 more modular additions join them: A * B + product_sums - 1 in all.

  // Bits 0 ... 255 of one factor, captured before the accumulation so that the inner loop
  // reads no limbs. Scratch space of the products: its contents between them mean nothing.
  static inline std::array<bool, 256> bit_buffer{};

  // pow2_table[k] = 2^k mod p, canonical, k = 0 ... 510: each entry the one before doubled by
  // add_reg_reg_intp, at compile time (layouts.hpp checks rows of it).
  static constexpr std::array<intp, 511> pow2_table = [] {
    std::array<intp, 511> table{};
    table[0] = one;
    for (std::size_t k = 1; k < table.size(); ++k) {
      reg r = table[k - 1];
      add_reg_reg_intp(r, r);
      table[k] = r;
    }
    return table;
  }();

  // The start-up of a program using the layout. The constants and tables are made at compile
  // time and the registers and bit_buffer start as zeros, so nothing is left to do at run time.
  static void start_up() {}

  // Bit k of the value of x: bit k - m * limb_bits of limb limb_count - 1 - m, with the band
  // m = min(k / limb_bits, limb_count - 1). Bits above a limb's width are never reached for
  // k <= 255; the top limb's band has no upper bound. A negative limb gives the bits of its
  // two's-complement form (shifting by 63 or more would give its sign, so the shift stops there).
  static constexpr bool value_bit(const std::array<limb_t, LimbCount>& x, int k) {
    if (k < 0) return false;
    const int m = std::min(k / LimbBits, LimbCount - 1);
    const int s = std::min(k - m * LimbBits, 63);
    return ((x[LimbCount - 1 - m] >> s) & 1) == 1;
  }
  static constexpr bool reg_bit(const reg& r, int k) {
    return value_bit(r, k);
  }
  static constexpr bool intp_bit(const intp& v, int k) {
    return value_bit(v, k);
  }

  // value_bit(x, k) for k = 0 ... 255, limb by limb: bits 0 ... limb_bits - 1 of each limb below
  // the top, then bits 0 ... top_bits - 1 of the top limb, all that k reaches in each band (no
  // shift reaches 63). The same bits as one value_bit call each, without finding the band 256
  // times.
  static constexpr void value_bits(const std::array<limb_t, LimbCount>& x,
                                   std::array<bool, 256>& bits) {
    int k = 0;
    for (int m = 0; m < LimbCount; ++m) {
      const limb_t l = x[LimbCount - 1 - m];
      const int width = m < LimbCount - 1 ? LimbBits : top_bits;
      for (int s = 0; s < width; ++s)
        bits[k++] = ((l >> s) & 1) == 1;
    }
  }

  template <class Factor>
  static constexpr void capture_bits(const Factor& x) {
    value_bits(x, bit_buffer);
  }

  // d += 2^(i+j) mod p for every i with outer_bit(i) and every j set in bit_buffer, i ascending,
  // then j ascending; d starts canonical (the products clear it). The inner loop visits only
  // the set bits of bit_buffer, listed first without a branch: every j is written at the end of
  // the list and kept only when its bit is set, since a branch on random bits would be
  // mispredicted about every other time. The entries after the list are offsets too, read and
  // never added.
  template <class OuterBit>
  static void accumulate_products(reg& d, OuterBit outer_bit) {
    using sum = carry_flag_sum<field>;
    std::array<std::uint16_t, 256 + sum::offsets_padding> set_bits{};
    int set_count = 0;
    for (int j = 0; j < 256; ++j) {
      set_bits[set_count] = sum::entry_offset(j);
      set_count += bit_buffer[j] ? 1 : 0;
    }
    sum::add_products(d, outer_bit, set_bits.data(), set_count);
    if constexpr (verify_build) verify(canonical(d), "a product is canonical");
  }

  // reg_bit(a, i) for every i, read once before the accumulation.
  static std::array<bool, 256> reg_bits(const reg& a) {
    std::array<bool, 256> bits;
    value_bits(a, bits);
    return bits;
  }

  // d := a * b mod p. d must not be a. The outer loop tests reg_bit(a, i).
  static void mul_reg_intp(const reg& a, const intp& b, reg& d) {
    d.fill(0);
    capture_bits(b);
    const std::array<bool, 256> a_bits = reg_bits(a);
    accumulate_products(d, [&a_bits](int i) { return a_bits[i]; });
  }

  // b := a * b mod p. b is captured before it is cleared, so it is both factor and result;
  // a must be another register. The outer loop tests reg_bit(a, i).
  static void mul_reg_reg_intp(const reg& a, reg& b) {
    capture_bits(b);
    b.fill(0);
    const std::array<bool, 256> a_bits = reg_bits(a);
    accumulate_products(b, [&a_bits](int i) { return a_bits[i]; });
  }

  // b := a^2 mod p; b must not be a. The outer loop tests the captured bits.
  static void square_reg_intp(const reg& a, reg& b) {
    b.fill(0);
    capture_bits(a);
    accumulate_products(b, [](int i) { return bit_buffer[i]; });
  }

  // b := 2a mod p, one modular addition.
  static constexpr void mul2_reg_intp(const reg& a, reg& b) {
    copy_reg_reg_intp(a, b);
    add_reg_reg_intp(a, b);
  }

  // b := 3a mod p, two modular additions.
  static constexpr void mul3_reg_intp(const reg& a, reg& b) {
    copy_reg_reg_intp(a, b);
    add_reg_reg_intp(a, b);
    add_reg_reg_intp(a, b);
  }

  // ---- Lisp rendering (30-bit layout only) ----

  // The value as a Lisp expression, least significant limb first, limbs in signed decimal:
  // (+ x8 (* x7 (ash 1 30)) ... (* x0 (ash 1 240)))
  static std::string intp_lisp(const intp& v) requires(LimbBits == 30 && LimbCount == 9) {
    std::string text = "(+ ";
    std::array<char, 24> digits;
    const auto append_limb = [&](limb_t l) {
      text.append(digits.data(), std::to_chars(digits.begin(), digits.end(), l).ptr);
    };
    append_limb(v[LimbCount - 1]);
    for (int m = 1; m < LimbCount; ++m) {
      text += " (* ";
      append_limb(v[LimbCount - 1 - m]);
      text += " (ash 1 ";
      text += std::to_string(30 * m);
      text += "))";
    }
    text += ')';
    return text;
  }
};

}  // namespace limb

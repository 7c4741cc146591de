// fieldfile's decimal writers against std::to_chars and GMP: boundary values of every group
// length, and random numbers of every length.
#include "fieldfile/encodings.hpp"

#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The string is built from the buffer and what write_decimal returns, so the writer need not end
// the digits with a zero byte.
std::string written(std::uint64_t n) {
  char text[fieldfile::decimal_room];
  return std::string(text, fieldfile::write_decimal(text, n));
}

std::string expected(std::uint64_t n) {
  // UINT64_MAX has 20 digits, so 24 characters always suffice and the error code of to_chars can
  // be ignored. to_chars writes no terminating zero; its ptr marks the end.
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, n).ptr);
}

TEST(DecimalDigits, BoundariesOfTheGroups) {
  std::vector<std::uint64_t> values = {0,
                                       1,
                                       9,
                                       10,
                                       99,
                                       100,
                                       10000,
                                       1000000007,
                                       (std::uint64_t{1} << 30) - 1,
                                       (std::uint64_t{1} << 62) - 1,
                                       UINT64_MAX};
  // p runs from 1 to 10^18, so the largest 10 * p - 1 is 10^19 - 1, which still fits 64 bits;
  // another round would overflow. p = 100 adds 99, 100, 101 and 999.
  for (std::uint64_t p = 1; p <= 10000000000000000000u / 10; p *= 10) {
    for (const std::uint64_t v : {p - 1, p, p + 1, 10 * p - 1})
      values.push_back(v);
  }
  for (const std::uint64_t v : values)
    EXPECT_EQ(written(v), expected(v)) << v;
}

TEST(DecimalDigits, RandomNumbersOfEveryLength) {
  std::mt19937_64 random(7);
  for (int bits = 1; bits <= 64; ++bits) {
    for (int k = 0; k < 2000; ++k) {
      // A shift by 64 is undefined, so the full width takes the draw unmasked. For bits = 3 the
      // mask is 7.
      const std::uint64_t v = bits == 64 ? random() : random() & ((std::uint64_t{1} << bits) - 1);
      ASSERT_EQ(written(v), expected(v)) << v;
    }
  }
}

using words = std::array<std::uint64_t, 4>;

std::string written_256(const words& w) {
  char text[fieldfile::decimal_256_room];
  return std::string(text, fieldfile::write_decimal_256(text, w));
}

std::string expected_256(const words& w) {
  mpz_t v;
  mpz_init(v);
  // The -1 says that the least significant word comes first, as in words. 2^256 - 1 has 78 digits,
  // so 80 characters also hold the terminating zero.
  mpz_import(v, w.size(), -1, sizeof w[0], 0, 0, w.data());
  char text[80];
  mpz_get_str(text, 10, v);
  mpz_clear(v);
  return text;
}

// 2^bits - 1 for bits below 256, as words.
words low_ones(int bits) {
  words w{};
  // For bits = 70, w[0] is filled, 6 bits are left and w[1] becomes 63; after that bits is
  // negative and the upper words stay zero.
  for (std::size_t i = 0; i < w.size(); ++i, bits -= 64) {
    if (bits >= 64) {
      w[i] = UINT64_MAX;
    } else if (bits > 0) {
      w[i] = (std::uint64_t{1} << bits) - 1;
    }
  }
  return w;
}

// v * m + a, dropping what passes 2^256.
words times_plus(const words& v, std::uint64_t m, std::uint64_t a) {
  __extension__ using double_word = unsigned __int128;
  words r{};
  double_word carry = a;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The sum cannot overflow: (2^64 - 1)^2 plus a carry below 2^64 stays under 2^128.
    carry += static_cast<double_word>(v[i]) * m;
    r[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  return r;
}

words minus_one(words w) {
  for (auto& x : w) {
    // x-- yields the old word: a zero wraps to all ones and the borrow moves on, any other word
    // ends it. {0, 1, 0, 0} becomes {UINT64_MAX, 0, 0, 0}.
    if (x-- != 0) break;
  }
  return w;
}

TEST(DecimalDigits256, PowersOfTwoAndTenAndTheirNeighbours) {
  std::vector<words> values = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX},
      // p - 1 and p
      {0xFFFFFFFEFFFFFC2E, UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {0xFFFFFFFEFFFFFC2F, UINT64_MAX, UINT64_MAX, UINT64_MAX},
  };
  for (int bits = 1; bits < 256; ++bits) {
    const words ones = low_ones(bits);
    values.push_back(ones);
    values.push_back(times_plus(ones, 1, 1));  // 2^bits
    values.push_back(times_plus(ones, 1, 2));
  }
  // 10^0 to 10^77, the largest power of ten below 2^256.
  words power = {1, 0, 0, 0};
  // The step after e = 77 makes a truncated 10^78, which is never used.
  for (int e = 0; e <= 77; ++e, power = times_plus(power, 10, 0)) {
    values.push_back(power);
    values.push_back(minus_one(power));
    values.push_back(times_plus(power, 1, 1));
  }
  for (const words& w : values)
    EXPECT_EQ(written_256(w), expected_256(w)) << expected_256(w);
}

TEST(DecimalDigits256, RandomNumbersOfEveryLength) {
  std::mt19937_64 random(11);
  for (int bits = 1; bits <= 256; ++bits) {
    const words mask =
        bits == 256 ? words{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX} : low_ones(bits);
    for (int k = 0; k < 500; ++k) {
      words w;
      for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = random() & mask[i];
      ASSERT_EQ(written_256(w), expected_256(w)) << expected_256(w);
    }
  }
}

}  // namespace

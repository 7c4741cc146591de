// fieldfile's decimal writer against std::to_chars: boundary values of every group length, and
// random numbers of every length.
#include "tools/fieldfile/decimal_digits.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::string written(std::uint64_t n) {
  char text[fieldfile::decimal_room];
  return std::string(text, fieldfile::write_decimal(text, n));
}

std::string expected(std::uint64_t n) {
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
      const std::uint64_t v = bits == 64 ? random() : random() & ((std::uint64_t{1} << bits) - 1);
      ASSERT_EQ(written(v), expected(v)) << v;
    }
  }
}

}  // namespace

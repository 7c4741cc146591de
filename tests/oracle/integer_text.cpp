#include "tests/oracle/integer_text.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace oracle {
namespace {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

}  // namespace

// The magnitude is held in 128 bits, where a base times a magnitude below 2^64 plus a digit
// cannot overflow. The 64-bit overflow of the rule needs no separate test: the magnitude never
// decreases as digits are added, so a text whose accumulation overflows ends with a magnitude of
// 2^64 or more, and the scan stops there, since no later character can make such a text valid.
std::optional<std::int64_t> int_text_value(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  struct prefix {
    std::string_view text;
    int base;
  };
  constexpr std::array<prefix, 8> prefixes = {
      {{"0x", 16}, {"0X", 16}, {"0o", 8}, {"0O", 8}, {"0b", 2}, {"0B", 2}, {"0u", 10}, {"0U", 10}}};
  int base = 10;
  bool unsigned_form = false;
  for (const prefix& p : prefixes) {
    if (t.substr(i).starts_with(p.text)) {
      base = p.base;
      unsigned_form = true;
      i += p.text.size();
      break;
    }
  }
  if (i == t.size() || digit_of(t[i], base) < 0) return std::nullopt;
  u128 magnitude = 0;
  for (; i < t.size(); ++i) {
    if (t[i] == '_') continue;
    const int d = digit_of(t[i], base);
    if (d < 0) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (magnitude > UINT64_MAX) return std::nullopt;
  }
  const i128 m = static_cast<i128>(magnitude);
  const i128 two62 = i128{1} << 62, two63 = i128{1} << 63;
  if (!unsigned_form) {
    if (negative ? m > two62 : m >= two62) return std::nullopt;
    return static_cast<std::int64_t>(negative ? -m : m);
  }
  // Unsigned form: the magnitude below 2^63, the sign applied, then reduced modulo 2^63 into
  // -2^62 ... 2^62 - 1.
  if (m >= two63) return std::nullopt;
  i128 r = (negative ? -m : m) % two63;
  if (r < 0) r += two63;
  if (r >= two62) r -= two63;
  return static_cast<std::int64_t>(r);
}

std::optional<mpz_class> integer_line_value(std::string_view s) {
  std::size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  int base = 10;
  if (s.size() - i >= 2 && s[i] == '0') {
    const char x = s[i + 1];
    base = x == 'x' || x == 'X' ? 16 : x == 'o' || x == 'O' ? 8 : x == 'b' || x == 'B' ? 2 : 10;
    if (base != 10) i += 2;
  }
  while (i < s.size() && s[i] == '0')
    ++i;
  const std::string digits(s.substr(i));
  for (const char c : digits) {
    if (digit_of(c, base) < 0) return std::nullopt;
  }
  mpz_class value = 0;
  // The digits are checked above: GMP takes them all.
  if (!digits.empty() && mpz_set_str(value.get_mpz_t(), digits.c_str(), base) != 0) std::abort();
  return negative ? mpz_class(-value) : value;
}

}  // namespace oracle

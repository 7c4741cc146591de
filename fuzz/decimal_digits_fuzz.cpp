// Fuzz target: fieldfile's decimal writers against std::to_chars on every 64-bit number the
// fuzzer makes (the input's first eight bytes, little-endian), and against GMP on every 256-bit
// one (its first 32 bytes, little-endian); fewer bytes are zero-extended.
#include <gmp.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fieldfile/encodings.hpp"
#include "fuzz/support.hpp"

namespace {

std::string_view text(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t n = 0;
  std::memcpy(&n, data, size < sizeof n ? size : sizeof n);
  char ours[fieldfile::decimal_room];
  char theirs[24];
  const char* our_end = fieldfile::write_decimal(ours, n);
  const char* their_end = std::to_chars(theirs, theirs + sizeof theirs, n).ptr;
  fuzz_support::require(text(ours, our_end) == text(theirs, their_end));

  std::array<std::uint64_t, 4> w{};
  std::memcpy(w.data(), data, size < sizeof w ? size : sizeof w);
  char ours_256[fieldfile::decimal_256_room];
  char theirs_256[80];
  mpz_t v;
  mpz_init(v);
  mpz_import(v, w.size(), -1, sizeof w[0], 0, 0, w.data());
  mpz_get_str(theirs_256, 10, v);
  mpz_clear(v);
  fuzz_support::require(text(ours_256, fieldfile::write_decimal_256(ours_256, w)) ==
                        std::string_view(theirs_256));
  return 0;
}

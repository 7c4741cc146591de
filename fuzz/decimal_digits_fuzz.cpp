// Fuzz target: fieldfile's decimal writer against std::to_chars on every 64-bit number the
// fuzzer makes (the input's first eight bytes, little-endian; fewer bytes are zero-extended).
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/support.hpp"
#include "tools/fieldfile/decimal_digits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t n = 0;
  std::memcpy(&n, data, size < sizeof n ? size : sizeof n);
  char ours[fieldfile::decimal_room];
  char theirs[24];
  const char* our_end = fieldfile::write_decimal(ours, n);
  const char* their_end = std::to_chars(theirs, theirs + sizeof theirs, n).ptr;
  fuzz_support::require(std::string_view(ours, static_cast<std::size_t>(our_end - ours)) ==
                        std::string_view(theirs, static_cast<std::size_t>(their_end - theirs)));
  return 0;
}

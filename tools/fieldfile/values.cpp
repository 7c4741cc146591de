#include "tools/fieldfile/values.hpp"

namespace fieldfile {

static_assert(GMP_NUMB_BITS == 64, "words are GMP limbs");

void append_decimal_line(std::string& out, const words& w) {
  mp_limb_t scratch[4];
  mp_size_t size = 4;
  while (size > 0 && w[static_cast<std::size_t>(size - 1)] == 0)
    --size;
  if (size == 0) {
    out += "0\n";
    return;
  }
  for (mp_size_t i = 0; i < size; ++i)
    scratch[i] = w[static_cast<std::size_t>(i)];
  unsigned char digits[80];  // 2^256 has 78 decimal digits, and a line feed follows
  const std::size_t count = mpn_get_str(digits, 10, scratch, size);
  std::size_t first = 0;
  while (first + 1 < count && digits[first] == 0)
    ++first;
  for (std::size_t k = first; k < count; ++k)
    digits[k] = static_cast<unsigned char>('0' + digits[k]);
  digits[count] = '\n';
  out.append(reinterpret_cast<const char*>(digits + first), count + 1 - first);
}

}  // namespace fieldfile

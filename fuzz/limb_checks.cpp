// Fuzz target: a whole check procedure of either limb checker on arbitrary bytes as the example
// file, read through the example stream from a file as the run loop reads it. The procedure must
// end by an exception, whatever the bytes, with no crash, leak or read outside its buffers.
//
// Input: a selector byte, then the example file. With k = selector - '0' (modulo 256), k % 10
// picks the procedure: 0 ... 4 add, mul, mul2, mul3, square of the 30-bit layout, 5 ... 9 the
// same of the 62-bit layout. When k % 20 >= 10 (selectors ':' ... 'C' among others) two more
// bytes give an offset t, and the file is preceded by 65,536 - t "0" bytes, which prolong its
// first line without changing its value when that line is a plain number: the first block
// boundary then falls t bytes into the example bytes (t modulo their count plus one).
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support.hpp"
#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "limb/checks.hpp"

namespace {

using fuzz_support::narrow;
using fuzz_support::wide;

constexpr std::array<harness::check_procedure, 10> procedures = {
    limb::check_add<narrow>,  limb::check_mul<narrow>,    limb::check_mul2<narrow>,
    limb::check_mul3<narrow>, limb::check_square<narrow>, limb::check_add<wide>,
    limb::check_mul<wide>,    limb::check_mul2<wide>,     limb::check_mul3<wide>,
    limb::check_square<wide>};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz_support::start_up_layouts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const unsigned k = static_cast<unsigned char>(input[0] - '0');
  input.remove_prefix(1);
  std::string file;
  if (k % 20 >= 10) {
    if (input.size() < 2) return 0;
    const unsigned offset = static_cast<unsigned char>(input[0]) |
                            static_cast<unsigned>(static_cast<unsigned char>(input[1])) << 8;
    input.remove_prefix(2);
    file.assign(harness::example_stream::block_size - offset % (input.size() + 1), '0');
  }
  file += input;

  const int fd = ::memfd_create("example", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  write_all(fd, file);
  if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  try {
    harness::example_stream stream(fd);
    procedures[k % 10](stream);
  } catch (...) {
    return 0;  // every ending of a check procedure is an exception
  }
  std::abort();  // a check procedure never returns normally
}

#include "harness/check_procedure.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "harness/error_output.hpp"

namespace harness {

void fail_example(std::uint64_t example_number) {
  std::array<char, 64> line;
  constexpr std::string_view head = "Example ";
  constexpr std::string_view tail = " failed.\n";
  char* out = std::copy(head.begin(), head.end(), line.data());
  out = std::to_chars(out, line.data() + line.size(), example_number).ptr;
  out = std::copy(tail.begin(), tail.end(), out);
  error_write(std::string_view(line.data(), static_cast<std::size_t>(out - line.data())));
  end_check();
}

}  // namespace harness

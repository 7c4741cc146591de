#include "harness/check_procedure.hpp"

#include <unwind.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

#include "harness/error_output.hpp"

namespace harness {
namespace {

// The one exception object that ends every check. A C++ throw would have the runtime allocate
// the object (and a rethrow a header for it), which fails when memory has run out; this object
// is raised through the unwinder directly. Its class marks it as no C++ exception, so only
// catch (...) takes it; it has no cleanup function, as there is nothing to release when the
// handler is left.
constexpr char ending_class[8] = {'F', 'C', 'H', 'K', 'E', 'N', 'D', '\0'};
_Unwind_Exception ending;

}  // namespace

void end_check() {
  std::memset(&ending, 0, sizeof ending);
  std::memcpy(&ending.exception_class, ending_class, sizeof ending.exception_class);
  ending.exception_cleanup = nullptr;
  _Unwind_RaiseException(&ending);
  // Only reached when no handler is on the stack.
  std::terminate();
}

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

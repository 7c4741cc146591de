// refcheck: checks decimal example files with GMP's integers.
#include <string_view>

#include "harness/run_checker.hpp"
#include "reference/checks.hpp"

namespace {

constexpr std::string_view usage = "expected <numiters> [add|mul|mul2|mul3|square] <filename>\n";

}  // namespace

int main(int argc, char** argv) {
  reference::start_up();
  return harness::run_checker(argc, argv, usage, reference::checks);
}

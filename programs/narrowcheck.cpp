// narrowcheck: checks limb example files with field elements of 9 limbs of 30 bits.
#include <string_view>

#include "harness/run_checker.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"

namespace {

constexpr std::string_view usage = "expected [add|mul|mul2|mul3|square] <filename>\n";

}  // namespace

int main(int argc, char** argv) {
  limb::narrow::start_up();
  return harness::run_checker(argc, argv, usage, limb::checks<limb::narrow>);
}

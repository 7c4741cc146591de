// widecheck: checks limb example files with field elements of 5 limbs of 62 bits.
#include <string_view>

#include "harness/run_checker.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"

namespace {

constexpr std::string_view usage = "expected [add|mul|mul2|mul3|square] <filename>\n";

}  // namespace

int main(int argc, char** argv) {
  limb::wide::start_up();
  return harness::run_checker(argc, argv, usage, limb::checks<limb::wide>);
}

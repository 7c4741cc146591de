// refcheck: checks decimal example files with GMP's integers.
#include "harness/run_checker.hpp"
#include "reference/checks.hpp"

int main(int argc, char** argv) {
  reference::start_up();
  return harness::run_checker(argc, argv, harness::reference_usage, reference::checks);
}

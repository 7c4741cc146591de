// narrowcheck: checks limb example files with field elements of 9 limbs of 30 bits.
#include "limb/checks.hpp"

int main(int argc, char** argv) { return limb::run_limb_checker<limb::field<30, 9>>(argc, argv); }

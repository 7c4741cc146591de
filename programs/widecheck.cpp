// widecheck: checks limb example files with field elements of 5 limbs of 62 bits.
#include "limb/checks.hpp"

int main(int argc, char** argv) { return limb::run_limb_checker<limb::field<62, 5>>(argc, argv); }

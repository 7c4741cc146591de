// The two limb layouts of the system, one for each limb checker.
#pragma once

#include "limb/field.hpp"

namespace limb {

using narrow = field<30, 9>;  // narrowcheck: 9 limbs of 30 bits
using wide = field<62, 5>;    // widecheck: 5 limbs of 62 bits

}  // namespace limb

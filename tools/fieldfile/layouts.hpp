// The limb layouts of the two limb checkers, as fieldfile reads and writes them.
#pragma once

#include "limb/field.hpp"

namespace fieldfile {

using narrow_layout = limb::field<30, 9>;
using wide_layout = limb::field<62, 5>;

}  // namespace fieldfile

// The three encodings of an example file and what each is: a value written as limb_count limb
// lines (most significant limb first) in the layout of a limb checker, or as one decimal line;
// every line ends in a line feed. With the names the encodings go by. The constants alone, for
// the writers of example files (example_files.hpp), for fieldfile's commands (encodings.hpp) and
// for the tests' oracle, which describe the values in their own ways.
#pragma once

#include <string_view>

#include "limb/sizes.hpp"

namespace fieldfile {

enum class encoding { narrow, wide, decimal };

// File name suffix of an encoding: ".narrow", ".wide", ".dec".
constexpr std::string_view suffix(encoding e) {
  switch (e) {
    case encoding::narrow:
      return ".narrow";
    case encoding::wide:
      return ".wide";
    case encoding::decimal:
      return ".dec";
  }
  return "";
}

// "narrow", "wide", "dec": the names of the options and of the extensions without the dot.
constexpr std::string_view encoding_name(encoding e) {
  return suffix(e).substr(1);
}

// Layout of a limb encoding, that of its checker (limb::narrow, limb::wide): bits per limb and
// limbs per value.
constexpr int limb_bits(encoding e) {
  return e == encoding::narrow ? limb::narrow_sizes::limb_bits : limb::wide_sizes::limb_bits;
}
constexpr int limb_count(encoding e) {
  return e == encoding::narrow ? limb::narrow_sizes::limb_count : limb::wide_sizes::limb_count;
}

// Lines per value: the limb count, or 1 in the decimal encoding.
constexpr int lines_per_value(encoding e) {
  return e == encoding::decimal ? 1 : limb_count(e);
}

}  // namespace fieldfile

// Why a line broke an integer rule (the integer text rule of the limb lines, or the integer-line
// rule of the decimal lines), as the rule's parser records it when it fails. The checkers never
// look at it: it is recorded on the failure path only, for a reader that tells the user why.
#pragma once

#include <cstdint>

namespace harness {

struct text_failure {
  enum class kind : std::uint8_t {
    none,           // the text has not failed
    empty,          // nothing at all
    no_digits,      // a sign or a base prefix and nothing after it
    second_sign,    // a sign right after the sign
    bad_character,  // character is neither a digit of the base nor allowed where it stands
    too_many_bits,  // the magnitude does not fit in the rule's range
  };
  kind what = kind::none;
  char character = 0;         // bad_character, second_sign: the character
  unsigned base = 10;         // the base in force where it failed
  bool after_prefix = false;  // no_digits: a prefix (rather than only a sign) came before
  bool at_start = false;      // bad_character: the first character of the text
  // bad_character: the last character of the piece fed, which is the line's last unless the piece
  // ended at the end of the stream's buffer rather than at a line feed.
  bool ends_piece = false;
};

}  // namespace harness

/*
 * Turns the failure recorded for a malformed line into a short phrase for the user.
 * malformed_reason settles the kinds that need no further detail and hands a bad character to
 * bad_character, which tests the special cases before the general ones and quotes the character
 * only where no special phrase fits.
 */
#include "fieldfile/line_rule.hpp"

#include <cstdio>

#include "harness/text_to_int.hpp"

namespace fieldfile {

namespace {

// A character as the user would write it: 'x', or its byte value when it is not printable.
std::string quoted(char c) {
  // Where char is signed, a byte such as 0xEF would be negative and print with extra leading F
  // digits; the cast keeps it in 0 ... 255.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", byte);
  return text;
}

std::string bad_character(const harness::text_failure& f, line_rule rule, std::uint64_t line) {
  const char c = f.character;
  if (c == '\r') {
    // ends_piece is taken to mean the end of the line. A line can arrive in several pieces, so
    // decimal_reader calls settle_line_end before it asks for the reason.
    return f.ends_piece ? "carriage return at the end of the line"
                        : "carriage return inside the line";
  }
  if (c == ' ' || c == '\t') {
    const char* what = c == ' ' ? "blank" : "tab";
    if (f.at_start) return std::string(what) + " before the number";
    return std::string(what) + (f.ends_piece ? " after the number" : " inside the number");
  }
  if (f.at_start && line == 1 && static_cast<unsigned char>(c) == 0xEF) {
    return "byte-order mark at the start of the file";
  }
  if (c == '_') {
    return rule == line_rule::limb ? "underscore before the first digit"
                                   : "underscore (decimal lines take none)";
  }
  if ((c == '-' || c == '+') && !f.at_start) return quoted(c) + " after the start of the number";
  // A digit of a larger base gets this message: '9' in a base 8 number is named as a digit that
  // base lacks.
  if (harness::digit_value(c) < 16) {
    return quoted(c) + " is not a digit in base " + std::to_string(f.base);
  }
  return quoted(c) + " is not part of a number";
}

}  // namespace

std::string malformed_reason(const harness::text_failure& f, line_rule rule, std::uint64_t line) {
  using kind = harness::text_failure::kind;
  switch (f.what) {
    case kind::none:
      break;
    case kind::empty:
      return "blank line";
    case kind::no_digits:
      return f.after_prefix ? "base prefix without digits" : "sign without digits";
    case kind::second_sign:
      return "two signs";
    case kind::bad_character:
      return bad_character(f, rule, line);
    case kind::too_many_bits:
      return "more than 63 bits";
  }
  return "malformed";
}

}  // namespace fieldfile

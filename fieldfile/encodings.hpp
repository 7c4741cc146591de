// The three encodings of an example file as fieldfile names them, and what fixes the encoding
// of a file: an option, else the file name's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fieldfile/command.hpp"
#include "fieldfile/example_files.hpp"

namespace fieldfile {

using harness::operation;

// "narrow", "wide", "dec": the names of the options and of the extensions without the dot.
std::string_view encoding_name(encoding e);
std::optional<encoding> parse_encoding(std::string_view name);

// The encoding that the extension of path names, if any.
std::optional<encoding> encoding_of_name(std::string_view path);

// The encoding given by the value of c's option `option_name`, else by the extension of path
// ("-", standard input, has none); a usage error when the value is none of the three names, or
// there is no option and no known extension. role, as "input " or "output ", says which file
// the message is about.
encoding choose_encoding(const command_line& c, std::string_view option_name, std::string_view path,
                         std::string_view role = "");

// The operation named on the command line; a usage error for any other name.
operation parse_operation(std::string_view name);
// "add, mul, mul2, mul3, square".
std::string operation_names();

// Values per example: 3 for add and mul, 2 for the others. (Lines per value: the limb count of
// a limb layout, 1 for decimal lines, as the oracle's example files have it.)
int values_per_example(operation op);

// The name of value k (0, 1, 2) of an example of op: "a", "b", "c" ("a", "c" without b).
std::string_view value_name(operation op, int k);

// Where a value stands: its example (from 1), its place in the example and its first line
// (from 1), counting values from 0 in file order.
struct value_place {
  std::uint64_t example;
  int index;
  std::uint64_t first_line;
};
value_place place_of_value(encoding e, operation op, std::uint64_t value_index);

}  // namespace fieldfile

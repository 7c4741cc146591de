/*
 * Settles which encoding and operation a command works with, and turns a value's index into its
 * place in a file. The option decides the encoding before the path's extension does; when neither
 * gives one, an exception ends the choice. Line counts build on the values per example, one more
 * than the operation's operands.
 */
#include "fieldfile/encodings.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "fieldfile/command.hpp"

namespace fieldfile {

std::optional<encoding> parse_encoding(std::string_view name) {
  for (const encoding e : {encoding::narrow, encoding::wide, encoding::decimal}) {
    if (encoding_name(e) == name) return e;
  }
  return std::nullopt;
}

std::optional<encoding> encoding_of_name(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory name, so "a.dec/x" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  return parse_encoding(path.substr(dot + 1));
}

encoding choose_encoding(const command_line& c, std::string_view option_name, std::string_view path,
                         std::string_view role) {
  // The command line takes only the encodings' names as the option's value.
  if (const char* value = c.value(option_name)) return *parse_encoding(value);
  if (const auto e = encoding_of_name(path)) return *e;
  // A directory holds no examples in any encoding: that is what is wrong with it.
  struct stat s {};
  // When stat fails, as for a path that does not exist, control falls through to the usage error
  // below.
  if (path != "-" && ::stat(std::string(path).c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
    throw file_error{std::string(path), EISDIR};
  }
  const std::string file =
      path == "-" ? std::string("standard input") : std::string("'").append(path).append("'");
  c.fault("cannot tell the " + std::string(role) + "encoding of " + file + ": give --" +
          std::string(option_name));
}

operation parse_operation(std::string_view name) {
  const std::optional<operation> op = harness::find_operation(name);
  if (!op) {
    throw usage_error{"unknown operation '" + std::string(name) + "' (" + operation_names() + ")"};
  }
  return *op;
}

std::string operation_names() {
  std::string names;
  for (const harness::operation_row& row : harness::operation_table)
    names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

int values_per_example(operation op) {
  return harness::operand_count(op) + 1;
}

int lines_per_example(encoding e, operation op) {
  return values_per_example(op) * lines_per_value(e);
}

std::string_view value_name(operation op, int k) {
  // Tested first because c is the last value whatever the count: with two values, index 1 is c,
  // not b.
  if (k == values_per_example(op) - 1) return "c";
  return k == 0 ? "a" : "b";
}

value_place place_of_value(encoding e, operation op, std::uint64_t value_index) {
  const auto per_example = static_cast<std::uint64_t>(values_per_example(op));
  return {value_index / per_example + 1, static_cast<int>(value_index % per_example),
          value_index * static_cast<std::uint64_t>(lines_per_value(e)) + 1};
}

}  // namespace fieldfile

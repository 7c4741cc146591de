/*
 * Turns names and paths into an encoding or operation, and a running value number into its place
 * in the file. choose_encoding takes the option if one is given, else the path's extension, both
 * through parse_encoding, and throws usage_error when that names no encoding. place_of_value and
 * value_name both rest on values_per_example, the operands plus the result.
 */
#include "tools/fieldfile/encoding.hpp"

#include "tools/fieldfile/command.hpp"

namespace fieldfile {

std::string_view encoding_name(encoding e) {
  return oracle::suffix(e).substr(1);
}

std::optional<encoding> parse_encoding(std::string_view name) {
  for (const encoding e : {encoding::narrow, encoding::wide, encoding::decimal}) {
    if (encoding_name(e) == name) return e;
  }
  return std::nullopt;
}

encoding choose_encoding(const char* option, std::string_view path) {
  if (option != nullptr) {
    const auto e = parse_encoding(option);
    if (!e) usage();
    return *e;
  }
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory, so x.dec/data has no extension and is
  // refused.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    if (const auto e = parse_encoding(path.substr(dot + 1))) return *e;
  }
  throw usage_error{"cannot tell the encoding of " + std::string(path) +
                    " from its name: give --encoding narrow, wide or dec"};
}

operation parse_operation(std::string_view name) {
  operation op{};
  if (!oracle::parse_operation(name, op)) usage();
  return op;
}

int values_per_example(operation op) {
  return oracle::operand_count(op) + 1;
}

std::string_view value_name(operation op, int k) {
  if (k == values_per_example(op) - 1) return "c";
  return k == 0 ? "a" : "b";
}

value_place place_of_value(encoding e, operation op, std::uint64_t value_index) {
  const auto per_example = static_cast<std::uint64_t>(values_per_example(op));
  return {value_index / per_example + 1, static_cast<int>(value_index % per_example),
          value_index * static_cast<std::uint64_t>(lines_per_value(e)) + 1};
}

}  // namespace fieldfile

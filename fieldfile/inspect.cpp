// fieldfile inspect [--encoding narrow|wide|dec] [--strict] OP FILE
//
// Reads FILE (standard input for "-") as the checker of its encoding reads it for OP and
// reports, in "key: value" lines, how many complete examples the checker reads and how the
// reading ends; then warnings about what the checker accepts that a user most likely did not
// mean. Nothing is recomputed. A warning about a value the checker reads otherwise than meant
// (diagnosis.hpp) makes the exit status 1, as a file not read to its end does; one about how a
// value is written does only with --strict.
#include <cstdio>
#include <string>
#include <string_view>

#include "fieldfile/command.hpp"
#include "fieldfile/diagnosis.hpp"
#include "fieldfile/reading.hpp"

namespace fieldfile {
namespace {

// "line L (example N, a)": where a warning about a line of value `index` points.
std::string where(encoding e, operation op, std::uint64_t index, int line_in_value) {
  const value_place at = place_of_value(e, op, index);
  return "line " + std::to_string(at.first_line + static_cast<std::uint64_t>(line_in_value)) +
         " (example " + std::to_string(at.example) + ", " + std::string(value_name(op, at.index)) +
         ")";
}

struct inspector {
  encoding e;
  operation op;
  warnings found;

  auto add(std::uint64_t index) {
    return [this, index](std::size_t kind, int line_in_value, auto&& words) {
      found.add(kind, [&] { return where(e, op, index, line_in_value) + ": " + words(); });
    };
  }
  template <class F>
  bool operator()(layout_tag<F>, const typename F::reg& r, std::uint64_t index) {
    limb_problems<F>(r, add(index));
    return true;
  }
  bool operator()(const decimal_reader& reader, std::uint64_t index) {
    decimal_problems(reader, add(index));
    return true;
  }
};

}  // namespace

int inspect_command(const command_line& c) {
  const operation op = parse_operation(c.operand(0));
  const char* path = c.operand(1);
  const encoding e = choose_encoding(c, "encoding", path);

  inspector look{
      e, op,
      e == encoding::decimal
          ? warnings({"negative values", "values not below p", "blank lines", "base prefixes"})
          : warnings({"negative limbs", "limbs outside their width", "values not below p"})};
  const reading_end end = scan_file(path, e, op, look);
  if (end.what == reading_end::kind::read_error) throw file_error{path, end.error};

  std::string report = "encoding: " + std::string(encoding_name(e)) + "\n";
  report += "examples: " + std::to_string(end.examples) + "\n";
  report += "ends: " + end.words() + "\n";
  report += look.found.lines();
  write_out(report);
  const std::size_t counted = c.given("strict")        ? look.found.kinds()
                              : e == encoding::decimal ? decimal_misread_kinds
                                                       : limb_problem_kinds;
  return end.whole() && !look.found.any_below(counted) ? status_clean : status_found;
}

}  // namespace fieldfile

// fieldfile inspect [--encoding narrow|wide|dec] OP FILE
//
// Reads FILE as the checker of its encoding reads it for OP and reports, in "key: value" lines,
// how many complete examples the checker reads and how the reading ends; then warnings about
// values the checker accepts that a user most likely did not mean. Nothing is recomputed.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/fieldfile/canonical.hpp"
#include "tools/fieldfile/command.hpp"
#include "tools/fieldfile/scan.hpp"
#include "tools/fieldfile/warnings.hpp"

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

int inspect_command(arguments args) {
  const char* option = nullptr;
  std::size_t i = 0;
  if (i < args.size() && std::string_view(args[i]) == "--encoding") {
    if (args.size() < 2) usage();
    option = args[i + 1];
    i += 2;
  }
  if (args.size() - i != 2) usage();
  const operation op = parse_operation(args[i]);
  const char* path = args[i + 1];
  const encoding e = choose_encoding(option, path);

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
  std::fwrite(report.data(), 1, report.size(), stdout);
  return end.whole() && !look.found.any() ? status_clean : status_found;
}

}  // namespace fieldfile

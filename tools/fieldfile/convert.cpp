// fieldfile convert [--from narrow|wide|dec] [--to narrow|wide|dec] OP IN OUT
//
// Writes the examples of IN in another encoding, each value as plain decimal lines with line
// feeds. IN is read as the checker of its encoding reads it; every value must be canonical and
// the file must end at an example boundary. Anything else is refused, naming the line, and
// nothing is left at OUT: the output is written beside it and renamed at the end.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/fieldfile/canonical.hpp"
#include "tools/fieldfile/command.hpp"
#include "tools/fieldfile/output_file.hpp"
#include "tools/fieldfile/scan.hpp"
#include "tools/fieldfile/values.hpp"

namespace fieldfile {
namespace {

struct converter {
  encoding from;
  encoding to;
  operation op;
  output_file& out;
  // The first value refused: its line and why.
  std::optional<std::string> refusal{};

  void write(const words& w) {
    static_assert(limb_lines_room<limb::narrow> <= output_file::most_room &&
                  limb_lines_room<limb::wide> <= output_file::most_room &&
                  decimal_line_room <= output_file::most_room);
    switch (to) {
      case encoding::narrow:
        out.written(write_limb_lines<limb::narrow>(out.room(), w));
        break;
      case encoding::wide:
        out.written(write_limb_lines<limb::wide>(out.room(), w));
        break;
      case encoding::decimal:
        out.written(write_decimal_line(out.room(), w));
        break;
    }
  }
  auto refuse(std::uint64_t index, std::size_t noncanonical_kinds) {
    return [this, index, noncanonical_kinds](std::size_t kind, int line_in_value, auto&& words) {
      if (refusal || kind >= noncanonical_kinds) return;
      const std::uint64_t line =
          place_of_value(from, op, index).first_line + static_cast<std::uint64_t>(line_in_value);
      refusal = "line " + std::to_string(line) + ": " + words();
    };
  }

  template <class F>
  bool operator()(layout_tag<F>, const typename F::reg& r, std::uint64_t index) {
    limb_problems<F>(r, refuse(index, limb_problem_kinds));
    if (refusal) return false;
    write(words_of_limbs<F>(r));
    return true;
  }
  bool operator()(const decimal_reader& reader, std::uint64_t index) {
    decimal_problems(reader, refuse(index, decimal_noncanonical_kinds));
    if (refusal) return false;
    write(reader.value_words());
    return true;
  }
};

}  // namespace

int convert_command(arguments args) {
  const char* from_option = nullptr;
  const char* to_option = nullptr;
  std::size_t i = 0;
  for (; i + 1 < args.size(); i += 2) {
    const std::string_view flag = args[i];
    if (flag == "--from") {
      from_option = args[i + 1];
    } else if (flag == "--to") {
      to_option = args[i + 1];
    } else {
      break;
    }
  }
  if (args.size() - i != 3) usage();
  const operation op = parse_operation(args[i]);
  const char* in = args[i + 1];
  const char* out_path = args[i + 2];
  const encoding from = choose_encoding(from_option, in);
  const encoding to = choose_encoding(to_option, out_path);

  output_file out(out_path, output_file::mode::replace_on_close);
  converter convert{from, to, op, out};
  const reading_end end = scan_file(in, from, op, convert);
  if (end.what == reading_end::kind::read_error) throw file_error{in, end.error};
  if (!convert.refusal && !end.whole()) {
    convert.refusal = "line " + std::to_string(end.line) + ": " +
                      (end.what == reading_end::kind::malformed_line
                           ? end.reason
                           : "partial example, the file ends inside it");
  }
  if (convert.refusal) {
    std::fprintf(stderr, "fieldfile: %s: %s\n", in, convert.refusal->c_str());
    return status_found;
  }
  out.close();
  return status_clean;
}

}  // namespace fieldfile

// fieldfile convert [--from narrow|wide|dec] [--to narrow|wide|dec] OP IN OUT
//
// Writes the examples of IN in another encoding, each value as plain decimal lines with line
// feeds. IN is read as the checker of its encoding reads it; every value must be read as meant
// (diagnosis.hpp: canonical, and no blank decimal line) and the file must end at an example
// boundary. Anything else is refused, naming the line, and nothing is left at OUT: the output
// is written beside it and renamed at the end (output_file.hpp). --to must agree with OUT's
// extension, when it has one, so that no file is named for an encoding it is not in.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fieldfile/command.hpp"
#include "fieldfile/diagnosis.hpp"
#include "fieldfile/encodings.hpp"
#include "fieldfile/output_file.hpp"
#include "fieldfile/reading.hpp"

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
    decimal_problems(reader, refuse(index, decimal_misread_kinds));
    if (refusal) return false;
    write(reader.value_words());
    return true;
  }
};

}  // namespace

int convert_command(const command_line& c) {
  const operation op = parse_operation(c.operand(0));
  const char* in = c.operand(1);
  const char* out_path = c.operand(2);
  const encoding from = choose_encoding(c, "from", in, "input ");
  const encoding to = choose_encoding(c, "to", out_path, "output ");
  if (const auto named = encoding_of_name(out_path); named && *named != to) {
    c.fault("--to " + std::string(encoding_name(to)) + " but '" + out_path + "' is named for " +
            std::string(encoding_name(*named)));
  }

  output_file out(out_path);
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

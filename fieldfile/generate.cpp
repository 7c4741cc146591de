// fieldfile generate [--wrong K] [--edges] OP COUNT SEED PREFIX
//
// Writes PREFIX.narrow (30-bit limbs), PREFIX.wide (62-bit limbs) and PREFIX.dec (decimal), the
// same COUNT examples of operation OP in each, drawn from the random seed SEED, their results
// computed with GMP. --wrong K makes the stored result of example K (1 ... COUNT) wrong;
// --edges draws a quarter of the operands from boundary values. The examples are drawn and
// written one at a time, so any COUNT runs in the same memory. A PREFIX that is empty or ends
// in "/" is a usage error. The three files are made whole
// or not at all: each is written beside its name and all three are renamed at the end.
#include <gmp.h>

#include <cstdint>
#include <string>

#include "fieldfile/command.hpp"
#include "fieldfile/encodings.hpp"
#include "fieldfile/example_files.hpp"
#include "fieldfile/output_file.hpp"
#include "limb/layouts.hpp"

namespace fieldfile {
namespace {

// Three files are written at once: in blocks of a quarter of convert's, they take less memory
// than convert's one.
constexpr std::size_t generate_block = output_file::block_size / 4;

words words_of(const mpz_class& v) {
  words w{};
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = mpz_getlimbn(v.get_mpz_t(), static_cast<mp_size_t>(i));
  return w;
}

}  // namespace

int generate_command(const command_line& c) {
  fieldfile::generation g;
  g.op = parse_operation(c.operand(0));
  g.count = c.number(1);
  g.seed = c.number(2);
  g.edges = c.given("edges");
  if (const char* wrong = c.value("wrong")) {
    g.wrong = c.number("wrong");
    if (g.wrong < 1 || g.wrong > g.count) {
      c.fault("--wrong " + std::string(wrong) + ": not an example number from 1 to " +
              std::to_string(g.count));
    }
  }
  // The files are PREFIX followed by their extensions: a PREFIX that ends where a file name
  // would start would make them hidden files, such as .narrow.
  const std::string prefix = c.operand(3);
  if (prefix.empty() || prefix.ends_with('/')) {
    c.fault("PREFIX '" + prefix + "' has no file name: give one, such as '" + prefix + "examples'");
  }

  output_file narrow(prefix + std::string(fieldfile::suffix(fieldfile::encoding::narrow)),
                     generate_block);
  output_file wide(prefix + std::string(fieldfile::suffix(fieldfile::encoding::wide)),
                   generate_block);
  output_file decimal(prefix + std::string(fieldfile::suffix(fieldfile::encoding::decimal)),
                      generate_block);
  static_assert(limb_lines_room<limb::narrow> <= output_file::most_room &&
                limb_lines_room<limb::wide> <= output_file::most_room &&
                decimal_line_room <= output_file::most_room);
  const auto write = [&](const mpz_class& v) {
    const words w = words_of(v);
    narrow.written(write_limb_lines<limb::narrow>(narrow.room(), w));
    wide.written(write_limb_lines<limb::wide>(wide.room(), w));
    decimal.written(write_decimal_line(decimal.room(), w));
  };
  fieldfile::example_source source(g);
  for (fieldfile::example x; source.next(x);) {
    write(x.a);
    if (harness::reads_b(g.op)) write(x.b);
    write(x.c);
  }
  for (output_file* f : {&narrow, &wide, &decimal})
    f->finish();
  for (output_file* f : {&narrow, &wide, &decimal})
    f->close();
  return status_clean;
}

}  // namespace fieldfile

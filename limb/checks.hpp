// The limb example files and the check procedures of the limb checkers.
//
// A limb example file holds one limb per line, each line an integer text; a value is
// limb_count lines, most significant limb first, and an example is two or three values back to
// back with no separator:
//
//   add     a, b, c   with c = (a + b) mod p
//   mul     a, b, c   with c = a * b mod p
//   mul2    a, c      with c = 2a mod p
//   mul3    a, c      with c = 3a mod p
//   square  a, c      with c = a^2 mod p
//
// Values are not validated: a limb outside its width, a negative limb or a value not below p
// goes to the operation as read, and the comparison of the result with c is exact, limb by limb.
#pragma once

#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/run_checker.hpp"
#include "harness/text_to_int.hpp"
#include "limb/field.hpp"

namespace limb {

// What the limb reader tells besides the values: each line it has read and converted, and the
// parser of a malformed line. The checkers are told nothing; a reader that explains a file to
// the user passes its own report.
struct no_line_report {
  void line_read() {}
  void malformed(const harness::int_text_parser& /*parser*/) {}
};

// Reads one limb line by the general rule, converting it as it streams past: its length costs
// no memory, and a line that can no longer be valid ends the check without reading the rest.
template <class Report>
[[gnu::noinline]] limb_t read_limb_streaming(harness::example_stream& input, Report& report) {
  harness::int_text_parser parser;
  const bool got_line = input.read_line([&](std::string_view piece, bool /*last*/) {
    if (!parser.feed(piece)) {
      report.malformed(parser);
      harness::end_check();
    }
  });
  if (!got_line) harness::end_check();
  const auto value = parser.finish();
  if (!value) {
    report.malformed(parser);
    harness::end_check();
  }
  report.line_read();
  return *value;
}

// Reads limb_count lines into r[0] ... r[limb_count - 1], each converted before the next is
// read; the end of input or a malformed line ends the check, leaving r partly overwritten.
// A line of plain decimal digits that lies in the buffer, the usual line, is converted in
// place, the position kept in a local variable between the lines of a value.
template <class F, class Report = no_line_report>
void read_reg(harness::example_stream& input, typename F::reg& r, Report&& report = Report{}) {
  const char* next = input.buffered();
  for (auto& l : r) {
    const char* end = nullptr;
    // The digits end at the block's end at the latest, where the stream's sentinel stands, so a
    // line feed after them lies within the block.
    if (harness::scan_plain_decimal(next, l, end) && *end == '\n') [[likely]] {
      next = end + 1;
      report.line_read();
      continue;
    }
    input.consume_to(next);
    l = read_limb_streaming(input, report);
    next = input.buffered();
  }
  input.consume_to(next);
}

// The limb check procedure: a into reg0, b into reg1 (two-operand operations only), c into
// reg2; the operation on (reg0, reg1) leaves its result in reg1, which is compared with reg2.
template <class F, bool reads_b, void (*operation)(const typename F::reg&, typename F::reg&)>
[[noreturn]] void limb_check(harness::example_stream& input) {
  for (std::uint64_t example_number = 1;; ++example_number) {
    read_reg<F>(input, F::reg0);
    if constexpr (reads_b) read_reg<F>(input, F::reg1);
    read_reg<F>(input, F::reg2);
    operation(F::reg0, F::reg1);
    if (F::reg1 != F::reg2) harness::fail_example(example_number);
  }
}

template <class F>
void check_add(harness::example_stream& input) {
  limb_check<F, true, F::add_reg_reg_intp>(input);
}
template <class F>
void check_mul(harness::example_stream& input) {
  limb_check<F, true, F::mul_reg_reg_intp>(input);
}
template <class F>
void check_mul2(harness::example_stream& input) {
  limb_check<F, false, F::mul2_reg_intp>(input);
}
template <class F>
void check_mul3(harness::example_stream& input) {
  limb_check<F, false, F::mul3_reg_intp>(input);
}
template <class F>
void check_square(harness::example_stream& input) {
  limb_check<F, false, F::square_reg_intp>(input);
}

// The whole of a limb checker: start-up of layout F, then the run loop.
template <class F>
int run_limb_checker(int argc, const char* const* argv) {
  F::start_up();
  static constexpr harness::check_procedures checks = {check_add<F>, check_mul<F>, check_mul2<F>,
                                                       check_mul3<F>, check_square<F>};
  return harness::run_checker(argc, argv, harness::limb_usage, checks);
}

}  // namespace limb

// refcheck_plain: the plain form of refcheck, kept as the baseline of its speed. The command
// line, the verdicts and every byte written are refcheck's; the work is done the plain way:
// each line is collected into a string, checked by the integer-line rule and converted by
// mpz_set_str, and the integers of every example are initialised and cleared anew.
#include <gmp.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/operations.hpp"
#include "harness/run_checker.hpp"
#include "reference/checks.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"

namespace {

using reference::integer;

void read_plain(harness::example_stream& input, reference::integer_line& rule, integer& value) {
  std::string line;
  if (!input.read_line([&line](std::string_view piece) { line.append(piece); })) {
    harness::end_check();
  }
  rule.restart();
  if (!rule.feed(line)) harness::end_check();
  const char* const digits = line.c_str() + rule.skipped();
  if (*digits == '\0') {
    mpz_set_ui(value.get(), 0);
  } else {
    mpz_set_str(value.get(), digits, static_cast<int>(rule.base()));
  }
  if (rule.negative()) mpz_neg(value.get(), value.get());
}

using harness::operation;

template <operation Op>
[[noreturn]] void plain_check(harness::example_stream& input) {
  constexpr bool reads_b = harness::reads_b(Op);
  // The rule's checker only: the values come from mpz_set_str.
  reference::integer_line rule;
  for (std::uint64_t example_number = 1;; ++example_number) {
    integer a, b, c, x, r;
    read_plain(input, rule, a);
    if constexpr (reads_b) read_plain(input, rule, b);
    read_plain(input, rule, c);
    switch (Op) {
      case operation::add:
        mpz_add(x.get(), a.get(), b.get());
        break;
      case operation::mul:
        mpz_mul(x.get(), a.get(), b.get());
        break;
      case operation::mul2:
        mpz_mul(x.get(), reference::two.get(), a.get());
        break;
      case operation::mul3:
        mpz_mul(x.get(), reference::three.get(), a.get());
        break;
      case operation::square:
        mpz_mul(x.get(), a.get(), a.get());
        break;
    }
    mpz_tdiv_r(r.get(), x.get(), reference::p.get());
    if (mpz_cmp(r.get(), c.get()) != 0) harness::fail_example(example_number);
  }
}

// refcheck's usage text.
constexpr std::string_view usage = "expected <numiters> [add|mul|mul2|mul3|square] <filename>\n";

constexpr harness::check_procedures plain_checks = harness::table_of<harness::check_procedure>(
    [](auto op) { return plain_check<decltype(op)::value>; });

}  // namespace

int main(int argc, char** argv) {
  reference::start_up();
  return harness::run_checker(argc, argv, usage, plain_checks);
}

// The contract between the run loop and the check procedures.
//
// A check procedure reads examples from the example stream in file order, numbering them from
// 1, and never returns normally. It ends by throwing: at the end of input, at a line that cannot
// be read or converted, after a read error, when memory runs out, or after writing the failure
// line of the first example that disagrees. The run loop absorbs every exception alike, so the
// kind thrown says nothing; end_check is how the procedures end.
#pragma once

#include <cstdint>

#include "harness/operations.hpp"

namespace harness {

class example_stream;

using check_procedure = void (*)(example_stream&);

// The five procedures of one program, indexed by operation.
using check_procedures = per_operation<check_procedure>;

// A program's table of its procedures, one row per operation in table order, each row naming
// its operation; a constexpr table out of that order does not compile.
struct check_row {
  operation op;
  check_procedure check;
};
constexpr check_procedures procedures_of(const per_operation<check_row>& rows) {
  if (!in_table_order(rows)) throw "the rows of check procedures are out of table order";
  check_procedures checks{};
  for (std::size_t k = 0; k < operation_count; ++k)
    checks[k] = rows[k].check;
  return checks;
}

// Ends the check silently: end of input, a malformed line, a read error or exhausted memory.
// It allocates nothing, so it cannot fail however little memory is left: the exception is one
// object made once, unwound by the platform's unwinder and caught by catch (...) only, as an
// exception of another language would be. Destructors on the way run as for any exception.
// Outside any try block it terminates the program.
[[noreturn]] void end_check();

// Writes "Example <n> failed.\n" to standard error and ends the check.
[[noreturn]] void fail_example(std::uint64_t example_number);

}  // namespace harness

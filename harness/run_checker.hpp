// The run loop shared by the three checkers:
//
//   program [numiters] op filename
//
// counted from the end of the argument vector; entries before numiters are ignored.
#pragma once

#include <string_view>

#include "harness/check_procedure.hpp"

namespace harness {

// Reads the command line, tests once that the file exists, then numiters times selects the
// procedure named by op, opens the file, runs the procedure and closes the file. Returns the
// exit status: 0 after all repetitions (whether or not examples failed), 1 after the usage
// text, 2 after the fatal line. Every command-line error writes the program's usage text and
// nothing else. Standard error has been written out when it returns.
int run_checker(int argc, const char* const* argv, std::string_view usage,
                const check_procedures& checks);

}  // namespace harness

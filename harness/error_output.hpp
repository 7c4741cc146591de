// The program's own buffered standard-error stream. All text the checkers write goes through
// it: the usage text, failure lines and the fatal line. Nothing is ever written to standard
// output.
#pragma once

#include <string_view>

namespace harness {

inline constexpr std::size_t error_buffer_size = 65536;

// Appends text to the buffer, writing the buffer out whenever it is full.
void error_write(std::string_view text);

// Writes out whatever is buffered. A standard error left non-blocking is waited for while it
// is full. Write errors are ignored and drop the rest of the block: there is nowhere left to
// report them.
void error_flush();

// Makes std::terminate write out whatever is buffered before the C++ runtime's own handler
// ends the program, so that no abort loses the lines already written.
void flush_before_terminate();

}  // namespace harness

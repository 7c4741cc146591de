// What the subcommands of fieldfile share: how they end on a bad command line or on a file that
// cannot be opened or written, and their exit statuses.
#pragma once

#include <span>
#include <string>

namespace fieldfile {

// The arguments after the subcommand's name.
using arguments = std::span<const char* const>;

// Exit statuses: the file is as it should be; something was found in it (or refused); the
// command line is wrong or a file cannot be opened, read or written.
inline constexpr int status_clean = 0;
inline constexpr int status_found = 1;
inline constexpr int status_error = 2;

// Thrown for a command line that breaks the subcommand's synopsis. With an empty message the
// usage text is written; otherwise "fieldfile: MESSAGE".
struct usage_error {
  std::string message;
};
[[noreturn]] inline void usage() {
  throw usage_error{};
}

// Thrown when a file cannot be opened, read or written: "fieldfile: PATH: strerror(error)".
struct file_error {
  std::string path;
  int error;
};

int generate_command(arguments args);
int inspect_command(arguments args);
int convert_command(arguments args);
int show_command(arguments args);
int check_command(arguments args);

}  // namespace fieldfile

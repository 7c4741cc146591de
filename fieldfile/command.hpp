// What the subcommands of fieldfile share: their table row (name, options, operands, what the
// subcommand does), the one parser of their command lines, how they end on a bad command line or
// on a file that cannot be opened or written, and their exit statuses.
//
// A command line is `fieldfile SUBCOMMAND ARGS...`. Among the ARGS, in any order:
//   --NAME VALUE or --NAME=VALUE   an option that takes a value (the last one given counts)
//   --NAME                         an option without a value
//   -L VALUE or -LVALUE            the same by the option's letter L, where it has one
//   -L                             an option without a value by its letter; several such
//                                  letters may stand together, the last one taking a value:
//                                  -qj4
//   -h or --help                   the subcommand's help on standard output, exit status 0
//   --                             ends the options: every later argument is an operand
//   -                              an operand (standard input where a file is read)
// and every other argument is an operand. Any other argument that starts with "-" is a usage
// error that names it, and so is a value that is not one of an option's choices.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fieldfile {

// Exit statuses: the file is as it should be; something was found in it (or refused); the
// command line is wrong or a file cannot be opened, read or written.
inline constexpr int status_clean = 0;
inline constexpr int status_found = 1;
inline constexpr int status_error = 2;

// Thrown for a command line that breaks the subcommand's rules: "fieldfile: MESSAGE", then
// "Try 'HELP'." with the command that tells the rules.
struct usage_error {
  std::string message;
  std::string help = "fieldfile --help";
};

// Thrown when a file cannot be opened, read or written: "fieldfile: PATH: strerror(error)".
struct file_error {
  std::string path;
  int error;
};

// Thrown when standard output cannot be written: "fieldfile: write error: strerror(error)".
struct write_error {
  int error;
};

// An option: --name, or -letter where it has one, followed by a value when value names one
// (as the synopsis shows it); empty value for an option without one. A value of lower-case
// words between bars, such as "narrow|wide|dec", lists the only values the option takes; one
// with an upper-case word, such as "K" or "K|all", names what the subcommand reads in it.
// meaning tells in a few words what the option does and its default, for --help.
struct option {
  std::string_view name;
  char letter;  // 0: none
  std::string_view value;
  std::string_view meaning;
};

class command_line;

struct subcommand {
  std::string_view name;
  std::vector<option> options;
  std::string_view operands;  // their names, one word each: "OP FILE N"; a last name that ends
                              // in "..." takes one operand or more: "OP FILE..."
  std::string_view function;  // what it does, in one line
  int (*run)(const command_line&);
};

// "fieldfile NAME [--option VALUE]... OPERANDS".
std::string synopsis(const subcommand& s);
// The lines of --help that list the options, -h and --help last: "  -L, --name VALUE  meaning".
std::string option_lines(const subcommand& s);

// The arguments of one subcommand, sorted into options and operands.
class command_line {
 public:
  // Throws usage_error for an unknown option, an option without its value (or with one it does
  // not take), or another count of operands than the subcommand's.
  command_line(const subcommand& s, std::span<const char* const> args);

  const subcommand& command() const { return *command_; }
  bool help() const { return help_; }
  // Whether the option without a value was given.
  bool given(std::string_view name) const { return value(name) != nullptr; }
  // The value of the option, nullptr when it was not given (an option without a value that was
  // given has the value "").
  const char* value(std::string_view name) const;
  const char* operand(std::size_t i) const { return operands_[i]; }
  std::size_t operand_count() const { return operands_.size(); }

  // A usage error about this subcommand's command line: "fieldfile: NAME: what", then
  // "Try 'fieldfile NAME --help'.".
  [[noreturn]] void fault(const std::string& what) const;

  // The operand i as a decimal number of at most 64 bits: digits 0-9 only, nothing else (no
  // sign, no blank); a usage error quoting it otherwise.
  std::uint64_t number(std::size_t i) const;
  // The same for an option's value, which must have been given.
  std::uint64_t number(std::string_view option_name) const;

 private:
  std::uint64_t parse_number(const char* text, std::string_view what) const;
  // Takes the option o, its value at args[i] or, when that is empty, at the next argument.
  void take(const option& o, std::string_view given_as, const char* value,
            std::span<const char* const> args, std::size_t& i);

  const subcommand* command_;
  bool help_ = false;
  std::vector<std::pair<std::string_view, const char*>> options_;
  std::vector<const char*> operands_;
};

// Writes text to standard output; throws write_error when it cannot.
void write_out(std::string_view text);

}  // namespace fieldfile

namespace fieldfile {

// The subcommands, each in a file of its own, listed in programs/fieldfile.cpp.
int inspect_command(const command_line& c);
int convert_command(const command_line& c);
int show_command(const command_line& c);
int generate_command(const command_line& c);
int check_command(const command_line& c);

}  // namespace fieldfile

// fieldfile: the companion program of the checkers. It tells what a checker reads of an example
// file, checks every example of files, explains one example, converts example files between the
// encodings and generates them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fieldfile/command.hpp"
#include "fieldfile/encodings.hpp"
#include "limb/read_reg.hpp"
#include "reference/checks.hpp"

namespace {

using fieldfile::option;

// The row that inspect, check and show share; convert reads one encoding and writes another, so it
// has its own pair, from and to. It must stand before the table, whose rows take it in: the
// objects of one file are initialised in the order of their definitions.
const option encoding_option{"encoding", 'e', "narrow|wide|dec",
                             "read FILE in this encoding (default: the one its extension names)"};

// The subcommands: their usage and --help texts are made from these rows, and their command
// lines parsed by them (fieldfile/command.hpp).
const fieldfile::subcommand subcommands[] = {
    {"inspect",
     {encoding_option, {"strict", 0, "", "make every warning count in the exit status"}},
     "OP FILE",
     "tell how far the checker reads FILE, and warn of values it misreads",
     fieldfile::inspect_command},
    {"check",
     {encoding_option,
      {"jobs", 'j', "N", "check in N processes (default: one per processor it may run on)"},
      {"max", 0, "K|all", "list the first K failing examples, or all (default: 10)"},
      {"format", 0, "text|json",
       "report as lines of text or one JSON object a file (default: text)"},
      {"quiet", 'q', "", "no report: the exit status alone"},
      {"strict", 0, "", "count warnings of every kind, as inspect --strict does"}},
     "OP FILE...",
     "recompute every example of each FILE as its checker does, and list those that fail",
     fieldfile::check_command},
    {"convert",
     {{"from", 0, "narrow|wide|dec",
       "read IN in this encoding (default: the one its extension names)"},
      {"to", 0, "narrow|wide|dec",
       "write OUT in this encoding (default: the one its extension names)"}},
     "OP IN OUT",
     "write the examples of IN to OUT in another encoding",
     fieldfile::convert_command},
    {"show",
     {encoding_option, {"hex", 0, "", "show the values in hexadecimal too"}},
     "OP FILE N",
     "explain example N of FILE: the values, the checker's result, the correct one",
     fieldfile::show_command},
    {"generate",
     {{"wrong", 0, "K", "make the stored result of example K wrong (default: none)"},
      {"edges", 0, "", "draw a quarter of the operands from boundary values"}},
     "OP COUNT SEED PREFIX",
     "write COUNT random examples to PREFIX.narrow, PREFIX.wide, PREFIX.dec",
     fieldfile::generate_command},
};

// Joins the names in table order, "inspect, check, convert, show, generate", for the two usage
// errors of run.
std::string names() {
  std::string text;
  for (const auto& s : subcommands)
    text += (text.empty() ? "" : ", ") + std::string(s.name);
  return text;
}

std::string operations_line() {
  return "OP is one of " + fieldfile::operation_names() + ".\n";
}

std::string help_text() {
  std::string text;
  // The first row opens with "usage: " and the later ones with seven spaces, the same width, so
  // that the synopses line up.
  for (const auto& s : subcommands)
    text += (text.empty() ? "usage: " : "       ") + fieldfile::synopsis(s) + "\n";
  text += "       fieldfile --help | --version\n";
  text += operations_line();
  text += "\n";
  for (const auto& s : subcommands) {
    std::string name(s.name);
    // Pads the name to a column of ten. The longest, "generate", has eight letters and leaves two
    // spaces; resize would cut a name of more than ten.
    name.resize(10, ' ');
    text += "  " + name + std::string(s.function) + "\n";
  }
  text += "\nfieldfile SUBCOMMAND --help shows one subcommand; man fieldfile tells more.\n";
  return text;
}

std::string help_text(const fieldfile::subcommand& s) {
  std::string text = "usage: " + fieldfile::synopsis(s) + "\n" + operations_line() + "\n";
  // The table's texts begin in lower case, as the general list shows them; here the text becomes a
  // sentence, so its first letter is raised. It must not be empty. The cast is needed because
  // toupper is defined only for unsigned char values and EOF.
  text.append(1, static_cast<char>(std::toupper(static_cast<unsigned char>(s.function[0]))));
  text.append(s.function.substr(1)).append(".\n\nOptions:\n");
  return text + fieldfile::option_lines(s) + "\nman fieldfile tells more.\n";
}

// Returns the exit status of the subcommand, or status_clean after a help or version text; a
// command line it can't use leaves as a usage_error, which main reports.
int run(int argc, const char* const* argv) {
  // Comes before argv[1] is read, and keeps argc - 2 below from going negative.
  if (argc < 2) throw fieldfile::usage_error{"missing subcommand (" + names() + ")"};
  const std::string_view name = argv[1];
  if (name == "--help") {
    fieldfile::write_out(help_text());
    return fieldfile::status_clean;
  }
  if (name == "--version") {
    fieldfile::write_out("fieldfile (fieldcheck) " FIELDCHECK_VERSION "\n");
    return fieldfile::status_clean;
  }
  for (const auto& s : subcommands) {
    if (s.name != name) continue;
    try {
      // Takes what follows the subcommand's name: for "fieldfile show mul FILE 3", argc is 5 and
      // the three arguments start at argv[2].
      const fieldfile::command_line c(s, {argv + 2, static_cast<std::size_t>(argc - 2)});
      if (c.help()) {
        fieldfile::write_out(help_text(s));
        return fieldfile::status_clean;
      }
      // Called inside the try, so a usage_error from the command itself gets the same hint as one
      // from the parsing.
      return s.run(c);
    } catch (fieldfile::usage_error& e) {
      // Whatever broke the subcommand's rules, its own --help tells them.
      e.help = "fieldfile " + std::string(s.name) + " --help";
      // Rethrows the caught object itself, with the help just set in it.
      throw;
    }
  }
  throw fieldfile::usage_error{"unknown subcommand '" + std::string(name) + "' (" + names() + ")"};
}

}  // namespace

int main(int argc, char** argv) {
  // The reservation of refcheck's run loop is no memory for fieldfile's integers, made and
  // freed in any order: GMP keeps the C library's memory here.
  reference::make_constants();
  limb::choose_line_reader();
  try {
    const int status = run(argc, argv);
    // Output may still sit in stdio's buffer, so a full disk can show only at this flush; the
    // command's status is returned only once it succeeds.
    if (std::fflush(stdout) != 0) throw fieldfile::write_error{errno};
    return status;
  } catch (const fieldfile::usage_error& e) {
    std::fprintf(stderr, "fieldfile: %s\nTry '%s'.\n", e.message.c_str(), e.help.c_str());
  } catch (const fieldfile::file_error& e) {
    std::fprintf(stderr, "fieldfile: %s: %s\n", e.path.c_str(), std::strerror(e.error));
  } catch (const fieldfile::write_error& e) {
    std::fprintf(stderr, "fieldfile: write error: %s\n", std::strerror(e.error));
  } catch (...) {
    // The checkers' arithmetic ends as their checks do when memory runs out.
    std::fprintf(stderr, "fieldfile: %s\n", std::strerror(ENOMEM));
  }
  // Reached from every handler above, once its message is printed.
  return fieldfile::status_error;
}

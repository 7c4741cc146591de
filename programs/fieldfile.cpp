// fieldfile: the companion program of the checkers. It tells what a checker reads of an example
// file, explains one example, converts example files between the encodings and generates them.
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

const option encoding_option{"encoding", "narrow|wide|dec"};

// The subcommands: their usage and --help texts are made from these rows, and their command
// lines parsed by them (fieldfile/command.hpp).
const fieldfile::subcommand subcommands[] = {
    {"inspect",
     {encoding_option, {"strict", ""}},
     "OP FILE",
     "tell how far the checker reads FILE, and warn of values it misreads",
     fieldfile::inspect_command},
    {"check",
     {encoding_option, {"jobs", "N"}, {"max", "K"}, {"strict", ""}},
     "OP FILE",
     "recompute every example of FILE as its checker does, and list those that fail",
     fieldfile::check_command},
    {"convert",
     {{"from", "narrow|wide|dec"}, {"to", "narrow|wide|dec"}},
     "OP IN OUT",
     "write the examples of IN to OUT in another encoding",
     fieldfile::convert_command},
    {"show",
     {encoding_option, {"hex", ""}},
     "OP FILE N",
     "explain example N of FILE: the values, the checker's result, the correct one",
     fieldfile::show_command},
    {"generate",
     {{"wrong", "K"}, {"edges", ""}},
     "OP COUNT SEED PREFIX",
     "write COUNT random examples to PREFIX.narrow, PREFIX.wide, PREFIX.dec",
     fieldfile::generate_command},
};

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
  for (const auto& s : subcommands)
    text += (text.empty() ? "usage: " : "       ") + fieldfile::synopsis(s) + "\n";
  text += "       fieldfile --help | --version\n";
  text += operations_line();
  text += "\n";
  for (const auto& s : subcommands) {
    std::string name(s.name);
    name.resize(10, ' ');
    text += "  " + name + std::string(s.function) + "\n";
  }
  text += "\nfieldfile SUBCOMMAND --help shows one subcommand; man fieldfile tells more.\n";
  return text;
}

std::string help_text(const fieldfile::subcommand& s) {
  return "usage: " + fieldfile::synopsis(s) + "\n" + operations_line() + "\n" +
         std::string(s.function) + ".\n";
}

int run(int argc, const char* const* argv) {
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
    const fieldfile::command_line c(s, {argv + 2, static_cast<std::size_t>(argc - 2)});
    if (c.help()) {
      fieldfile::write_out(help_text(s));
      return fieldfile::status_clean;
    }
    return s.run(c);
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
    if (std::fflush(stdout) != 0) throw fieldfile::write_error{errno};
    return status;
  } catch (const fieldfile::usage_error& e) {
    std::fprintf(stderr, "fieldfile: %s\n", e.message.c_str());
  } catch (const fieldfile::file_error& e) {
    std::fprintf(stderr, "fieldfile: %s: %s\n", e.path.c_str(), std::strerror(e.error));
  } catch (const fieldfile::write_error& e) {
    std::fprintf(stderr, "fieldfile: write error: %s\n", std::strerror(e.error));
  } catch (...) {
    // The checkers' arithmetic ends as their checks do when memory runs out.
    std::fprintf(stderr, "fieldfile: %s\n", std::strerror(ENOMEM));
  }
  return fieldfile::status_error;
}

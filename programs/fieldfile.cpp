// fieldfile: the companion program of the checkers. It tells what a checker reads of an example
// file, explains one example, converts example files between the encodings and generates them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "limb/read_reg.hpp"
#include "reference/checks.hpp"
#include "tools/fieldfile/command.hpp"

namespace {

constexpr std::string_view usage_text =
    "usage: fieldfile inspect [--encoding narrow|wide|dec] OP FILE\n"
    "       fieldfile convert [--from narrow|wide|dec] [--to narrow|wide|dec] OP IN OUT\n"
    "       fieldfile show [--encoding narrow|wide|dec] [--hex] OP FILE N\n"
    "       fieldfile generate [--wrong K] [--edges] OP COUNT SEED PREFIX\n"
    "       fieldfile check [--encoding narrow|wide|dec] [--jobs N] [--max K] OP FILE\n"
    "OP is one of add, mul, mul2, mul3, square.\n";

int run(int argc, const char* const* argv) {
  if (argc < 2) fieldfile::usage();
  const std::string_view command = argv[1];
  const fieldfile::arguments args(argv + 2, static_cast<std::size_t>(argc - 2));
  if (command == "inspect") return fieldfile::inspect_command(args);
  if (command == "convert") return fieldfile::convert_command(args);
  if (command == "show") return fieldfile::show_command(args);
  if (command == "generate") return fieldfile::generate_command(args);
  if (command == "check") return fieldfile::check_command(args);
  fieldfile::usage();
}

}  // namespace

int main(int argc, char** argv) {
  reference::start_up();
  limb::choose_line_reader();
  try {
    return run(argc, argv);
  } catch (const fieldfile::usage_error& e) {
    if (e.message.empty()) {
      std::fputs(usage_text.data(), stderr);
    } else {
      std::fprintf(stderr, "fieldfile: %s\n", e.message.c_str());
    }
  } catch (const fieldfile::file_error& e) {
    std::fprintf(stderr, "fieldfile: %s: %s\n", e.path.c_str(), std::strerror(e.error));
  } catch (...) {
    // The checkers' arithmetic ends as their checks do when memory runs out.
    std::fprintf(stderr, "fieldfile: %s\n", std::strerror(ENOMEM));
  }
  return fieldfile::status_error;
}

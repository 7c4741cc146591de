// What the end-to-end tests of fieldfile share: the names its command line takes, the shipped
// example files, and a look at what a run left in a directory.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/checker_fixtures.hpp"

namespace testing_support {

// The operations and the encodings as fieldfile names them (encoding_option in
// checker_fixtures.hpp names one); the extensions are ".NAME".
inline constexpr const char* operation_names[] = {"add", "mul", "mul2", "mul3", "square"};
inline constexpr const char* suffixes[] = {".narrow", ".wide", ".dec"};
inline constexpr fieldfile::encoding encodings[] = {
    fieldfile::encoding::narrow, fieldfile::encoding::wide, fieldfile::encoding::decimal};

// A file of the shipped examples/, such as "add-wrong.narrow".
inline std::string shipped(const std::string& name) {
  return std::string(EXAMPLES_DIR) + "/" + name;
}

// What fieldfile writes on standard error after a usage error in a run with args: "fieldfile:
// MESSAGE", then the help that tells the rules, that of the subcommand when args name one.
inline std::string usage_lines(const std::vector<std::string>& args, const std::string& message) {
  static const std::vector<std::string> subcommands = {"inspect", "check", "convert", "show",
                                                       "generate"};
  const bool named = !args.empty() && std::find(subcommands.begin(), subcommands.end(), args[0]) !=
                                          subcommands.end();
  return "fieldfile: " + message + "\nTry 'fieldfile " + (named ? args[0] + " " : "") +
         "--help'.\n";
}

inline run_result fieldfile(const std::vector<std::string>& args, const run_options& options = {}) {
  return run_program(FIELDFILE_PATH, args, options);
}

// The names the tests that spoil, check and look into whole files take in with
// `using namespace testing_support::fieldfile_run_names;`.
namespace fieldfile_run_names {
using fieldfile::encoding;
using harness::operation;
using testing_support::checker_of;
using testing_support::encoding_option;
using testing_support::join_lines;
using testing_support::run_program;
using testing_support::split_lines;
using testing_support::temp_dir;

using lines = std::vector<std::string>;
}  // namespace fieldfile_run_names

// The names in a directory, sorted, . and .. left out.
inline std::vector<std::string> directory_entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support

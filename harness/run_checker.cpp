#include "harness/run_checker.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "harness/error_output.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_to_int.hpp"

namespace harness {

namespace {

constexpr int status_done = 0;
constexpr int status_usage = 1;
constexpr int status_fatal = 2;

// The description in the fatal line is cut to this many characters.
constexpr std::size_t fatal_description_limit = 255;

int usage_exit(std::string_view usage) {
  error_write(usage);
  return status_usage;
}

// The fatal line for a failed open: everything buffered so far is written out first. The
// description is assembled in a fixed buffer, cut to its limit, so the fatal exit needs no
// memory of its own.
int fatal_exit(std::string_view filename, int error_number) {
  error_flush();
  std::array<char, fatal_description_limit> description;
  std::size_t used = 0;
  for (const std::string_view piece :
       {std::string_view("Sys_error(\""), filename, std::string_view(": "),
        std::string_view(std::strerror(error_number)), std::string_view("\")")}) {
    const std::size_t n = std::min(piece.size(), description.size() - used);
    std::copy_n(piece.begin(), n, description.begin() + used);
    used += n;
  }
  error_write("Fatal error: exception ");
  error_write(std::string_view(description.data(), used));
  error_write("\n");
  return status_fatal;
}

check_procedure select(std::string_view name, const check_procedures& checks) {
  const std::optional<operation> op = find_operation(name);
  return op ? checks[index_of(*op)] : nullptr;
}

int run(int argc, const char* const* argv, std::string_view usage, const check_procedures& checks) {
  if (argc < 3) return usage_exit(usage);
  std::int64_t numiters = 1;
  if (argc > 3) numiters = text_to_int(argv[argc - 3]).value_or(1);
  const std::string_view op = argv[argc - 2];
  const char* const filename = argv[argc - 1];

  struct stat status;
  if (::stat(filename, &status) != 0) return usage_exit(usage);

  for (std::int64_t repetition = 1; repetition <= numiters; ++repetition) {
    const check_procedure check = select(op, checks);
    if (check == nullptr) return usage_exit(usage);
    int fd;
    do {
      fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fatal_exit(filename, errno);
    try {
      example_stream input(fd);
      check(input);
    } catch (...) {
      // Every ending of a check procedure is an exception, and all end the repetition alike:
      // end_check's, and any other (exhausted memory among them).
    }
  }
  return status_done;
}

}  // namespace

int run_checker(int argc, const char* const* argv, std::string_view usage,
                const check_procedures& checks) {
  flush_before_terminate();
  const int status = run(argc, argv, usage, checks);
  error_flush();
  return status;
}

}  // namespace harness

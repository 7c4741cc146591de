#include "tools/fieldfile/readers.hpp"

#include <fcntl.h>

#include <cerrno>

#include "tools/fieldfile/command.hpp"

namespace fieldfile {

int open_for_reading(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw file_error{path, errno};
  return fd;
}

namespace {
// No value below p has more significant digits than this in any of the rule's bases.
constexpr std::size_t most_digits_below_p = 256;
}  // namespace

bool decimal_reader::next() {
  line_.restart();
  beyond_p_ = false;
  bool got_line = false;
  try {
    got_line = input_.read_line([this](std::string_view piece) {
      if (!line_.feed(piece)) harness::end_check();
      if (keep_ == decimal_lines::bounded && line_.significant_digits() > most_digits_below_p) {
        line_.forget_digits();
        beyond_p_ = true;
      }
    });
    if (got_line && !beyond_p_) line_.convert(value_);
  } catch (...) {  // how the rule's reading ends: harness::end_check
    stop_.error = input_.read_error();
    stop_.failure = line_.failure();
    if (stop_.error == 0 && stop_.failure.what == harness::text_failure::kind::none) {
      stop_.error = ENOMEM;  // no memory for the line's digits or its value
    }
    stop_.what = stop_.error != 0 ? stop::kind::read_error : stop::kind::malformed;
    return false;
  }
  if (!got_line) {
    stop_.what = stop::kind::end_of_input;
    return false;
  }
  ++lines_;
  return true;
}

}  // namespace fieldfile

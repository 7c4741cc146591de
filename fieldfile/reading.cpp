#include "fieldfile/reading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "fieldfile/command.hpp"
#include "limb/field.hpp"
#include "reference/checks.hpp"

namespace fieldfile {

int open_for_reading(const char* path) {
  const int fd = std::string_view(path) == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                               : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw file_error{path, errno};
  return fd;
}

void settle_line_end(harness::example_stream& input, harness::text_failure& failure) {
  if (failure.what != harness::text_failure::kind::bad_character || !failure.ends_piece) return;
  // The piece that failed ended at a line feed, just consumed, or at the end of the block.
  if (input.buffered()[-1] == '\n') return;
  bool goes_on = false;
  try {
    input.read_line([&goes_on](std::string_view piece) {
      goes_on = !piece.empty();  // an empty piece ends at the line feed
      harness::end_check();
    });
  } catch (...) {  // the sink's harness::end_check, or a read error: the line is taken as ended
  }
  failure.ends_piece = !goes_on;
}

namespace {
// No value below p has more significant digits than this in any of the rule's bases.
constexpr std::size_t most_digits_below_p = 256;
}  // namespace

bool decimal_reader::next_by_the_rule() {
  line_.restart();
  beyond_p_ = false;
  bool got_line = false;
  bool failed = false;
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
    failed = true;
  }
  // Outside the handler: settling the end of a malformed line may end a reading of its own.
  if (failed) {
    if (const int error = input_.read_error(); error != 0) {
      ended_ = place_.read_error(error);
    } else if (harness::text_failure why = line_.failure();
               why.what != harness::text_failure::kind::none) {
      settle_line_end(input_, why);
      ended_ = place_.malformed(0, why);
    } else {
      ended_ = place_.read_error(ENOMEM);  // no memory for the line's digits or its value
    }
    return false;
  }
  if (!got_line) {
    ended_ = place_.end_of_input(0);
    return false;
  }
  place_.value_read();
  return true;
}

int decimal_reader::sign() const {
  if (plain_) return (fixed_[0] | fixed_[1] | fixed_[2] | fixed_[3]) != 0 ? 1 : 0;
  if (beyond_p_) return line_.negative() ? -1 : 1;
  return mpz_sgn(value_.get());
}

bool decimal_reader::not_below_p() const {
  if (plain_) {
    for (std::size_t i = reference::fixed_limbs; i-- > 0;) {
      if (fixed_[i] != limb::p_words[i]) return fixed_[i] > limb::p_words[i];
    }
    return true;
  }
  return beyond_p_ || mpz_cmp(value_.get(), reference::p.get()) >= 0;
}

reference::fixed_integer decimal_reader::value_words() const {
  if (plain_) return fixed_;
  reference::fixed_integer w{};
  for (std::size_t i = 0; i < w.size() && i < value_.size(); ++i) {
    w[i] = mpz_getlimbn(value_.get(), static_cast<mp_size_t>(i));
  }
  return w;
}

mpz_class decimal_reader::value() const {
  if (!plain_) return mpz_class(value_.get());
  mpz_class v;
  mpz_import(v.get_mpz_t(), fixed_.size(), -1, sizeof fixed_[0], 0, 0, fixed_.data());
  return v;
}

}  // namespace fieldfile

/*
 * Turns the position a reader has counted into an account of where and why its reading stopped.
 * Each kind of end starts from not_ended(), which fills in the complete examples, and then sets
 * the kind and the fields that kind uses. Line numbers count from 1 at the start of the file.
 */
#include "fieldfile/reading_end.hpp"

#include "fieldfile/reasons.hpp"

namespace fieldfile {

std::string reading_end::words() const {
  switch (what) {
    case kind::end_of_file:
      return "end of file";
    case kind::partial_example:
      return "partial example at line " + std::to_string(line);
    case kind::malformed_line:
      return "malformed line " + std::to_string(line) + ": " + reason;
    case kind::not_ended:
    case kind::read_error:
      break;
  }
  return "";
}

// values_ and lines_ are computed from the members before them, so their declaration order in the
// class matters.
reading_place::reading_place(encoding e, operation op, std::uint64_t examples_before)
    : e_(e),
      lines_per_value_(static_cast<std::uint64_t>(lines_per_value(e))),
      values_per_example_(static_cast<std::uint64_t>(values_per_example(op))),
      values_(examples_before * values_per_example_),
      lines_(values_ * lines_per_value_) {}

reading_end reading_place::end_of_input(std::uint64_t lines_in_value) const {
  reading_end end = not_ended();
  // The file ends at an example boundary only when no line of the next example was read: a
  // limb file can end inside the first value of an example, after whole examples.
  if (values_ % values_per_example_ == 0 && lines_in_value == 0) {
    end.what = reading_end::kind::end_of_file;
  } else {
    end.what = reading_end::kind::partial_example;
    end.line = end.examples * values_per_example_ * lines_per_value_ + 1;
  }
  return end;
}

reading_end reading_place::malformed(std::uint64_t lines_in_value,
                                     const harness::text_failure& why) const {
  reading_end end = not_ended();
  end.what = reading_end::kind::malformed_line;
  end.line = lines_ + lines_in_value + 1;
  end.reason = malformed_reason(why, e_ == encoding::decimal ? line_rule::decimal : line_rule::limb,
                                end.line);
  return end;
}

reading_end reading_place::read_error(int error) const {
  reading_end end = not_ended();
  end.what = reading_end::kind::read_error;
  end.error = error;
  return end;
}

reading_end reading_place::not_ended() const {
  reading_end end;
  end.examples = examples();
  return end;
}

}  // namespace fieldfile

// Where the checker's reading of an example file ends, and what it has read by then: the one
// account of it that inspect, convert, show and check give.
#pragma once

#include <cstdint>
#include <string>

#include "fieldfile/encodings.hpp"
#include "harness/text_failure.hpp"

namespace fieldfile {

struct reading_end {
  enum class kind : std::uint8_t {
    not_ended,        // the caller stopped reading before the checker would have
    end_of_file,      // the end of the file, at an example boundary
    partial_example,  // the end of the file, inside an example (inside one of its values too)
    malformed_line,   // a line that the checker cannot convert
    read_error,       // the file could not be read
  };
  kind what = kind::not_ended;
  std::uint64_t examples = 0;  // the complete examples read
  std::uint64_t line = 0;      // partial_example: its first line; malformed_line: the line
  std::string reason;          // malformed_line: why, in words
  int error = 0;               // read_error: the error number

  // Whether the checker reads the file to its end as complete examples.
  bool whole() const { return what == kind::end_of_file; }
  // In the words of inspect's "ends:" line: "end of file", "partial example at line L" or
  // "malformed line L: REASON". Not for a reading that has not ended or a read error.
  std::string words() const;
};

// What a reader has read of a file, counted from the start of the file, and the reading_end
// it makes of that when it stops. A reader may start at an example boundary inside the file:
// then the examples before it count as read.
class reading_place {
 public:
  reading_place(encoding e, operation op, std::uint64_t examples_before = 0);

  // A value of lines_per_value(e) lines has been read and converted.
  void value_read() {
    ++values_;
    lines_ += lines_per_value_;
  }
  // Reading stopped after lines_in_value lines of the next value: at the end of the input, at
  // a malformed line (the next one), or at a read error.
  reading_end end_of_input(std::uint64_t lines_in_value) const;
  reading_end malformed(std::uint64_t lines_in_value, const harness::text_failure& why) const;
  reading_end read_error(int error) const;
  // The caller stops reading here.
  reading_end not_ended() const;

  // Values read since the start of the file, from 0.
  std::uint64_t values() const { return values_; }

 private:
  std::uint64_t examples() const { return values_ / values_per_example_; }

  encoding e_;
  std::uint64_t lines_per_value_;
  std::uint64_t values_per_example_;
  std::uint64_t values_;
  std::uint64_t lines_;
};

}  // namespace fieldfile

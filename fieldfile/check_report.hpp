// fieldfile check's command layer: its options, what checking one file found, told in one plain
// struct, and the report of it, as lines of text or as one JSON object. How a file is checked,
// in one process or in several, is check.cpp's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fieldfile/command.hpp"
#include "fieldfile/encodings.hpp"
#include "fieldfile/reading.hpp"

namespace fieldfile {

// What check is asked to do with one file.
struct check_options {
  unsigned jobs = 0;               // 0: the processors of the process's affinity
  std::uint64_t most_listed = 10;  // --max; UINT64_MAX for all
  bool strict = false;             // --strict: every kind of warning counts
  operation op{};
  const char* path = nullptr;
};

// A failing example and its lines in the file, from 1.
struct failing_example {
  std::uint64_t number;
  std::uint64_t first_line, last_line;
};

// What checking one file found.
struct checked_file {
  std::string file;  // as named on the command line
  encoding e{};
  operation op{};
  std::uint64_t examples = 0;  // the complete examples read
  std::uint64_t failed = 0;    // those that fail
  reading_end end;             // where and why the checker's reading ends
  // The values read that the checker misreads, once check counts them; nothing until then.
  std::optional<std::uint64_t> warnings;
  std::vector<failing_example> failing;  // the first most_listed of them
  // When not empty, why nothing is known of the file but its name, as its message words it
  // after "fieldfile: FILE: ": "a worker process ended before it reported".
  std::string trouble;

  // 0 when at least one example was read, every one holds, the file ends at an example boundary
  // and nothing is misread; 2 when the file could not be read to its end, or with a trouble;
  // 1 otherwise.
  int status() const;
};

// Checks the file o.path, read in encoding e (check.cpp). Throws file_error when it cannot be
// opened.
checked_file check_file(const check_options& o, encoding e);

// The report of a file as lines of text: "encoding:", "examples:", "failed:", "ends:", the
// failing examples listed and a line counting the rest. Not for a file that could not be read
// to its end.
std::string text_report(const checked_file& f);

// The report of a file as one JSON object on one line; for a file that could not be read to its
// end, its name and what went wrong.
std::string json_report(const checked_file& f);

}  // namespace fieldfile

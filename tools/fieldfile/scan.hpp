// Reading a whole example file value by value as the checker of its encoding does, with the
// progress indicator, for the subcommands that look at every value.
#pragma once

#include <cstdint>
#include <string>

#include "limb/layouts.hpp"
#include "tools/fieldfile/encoding.hpp"
#include "tools/fieldfile/progress.hpp"
#include "tools/fieldfile/readers.hpp"

namespace fieldfile {

template <class F>
struct layout_tag {};

struct scan_end {
  stop how;                  // how.what is none when the visitor stopped the scan
  std::uint64_t values = 0;  // values read
  std::uint64_t lines = 0;   // lines read and converted
};

// Opens path and reads it in encoding e. After each value, calls
//   visit(layout_tag<F>{}, reg, index)   in a limb encoding of layout F,
//   visit(reader, index)                 in the decimal encoding (reader: decimal_reader),
// index counting the values from 0; visit returns false to end the scan there. keep says how
// much of a long decimal line is kept.
template <class Visit>
scan_end scan_file(const char* path, encoding e, Visit&& visit,
                   decimal_lines keep = decimal_lines::bounded) {
  const int fd = open_for_reading(path);
  scan_end end;
  const auto limbs = [&]<class F>(layout_tag<F> tag) {
    limb_reader<F> reader(fd);
    progress shown(fd);
    typename F::reg r{};
    for (;; ++end.values) {
      if (!reader.next(r)) break;
      if (!visit(tag, r, end.values)) break;
      shown.tick();
    }
    end.how = reader.stopped();
    end.lines = reader.lines();
  };
  switch (e) {
    case encoding::narrow:
      limbs(layout_tag<limb::narrow>{});
      break;
    case encoding::wide:
      limbs(layout_tag<limb::wide>{});
      break;
    case encoding::decimal: {
      decimal_reader reader(fd, keep);
      progress shown(fd);
      for (;; ++end.values) {
        if (!reader.next()) break;
        if (!visit(reader, end.values)) break;
        shown.tick();
      }
      end.how = reader.stopped();
      end.lines = reader.lines();
      break;
    }
  }
  return end;
}

// Whether the checker reads the file to its end as complete examples.
bool ends_at_example_boundary(const scan_end& end, operation op);

// Where the checker stops when it does not read to the end of the file as complete examples:
// at a malformed line (reason says why), or at the first line of a partial example.
struct early_stop {
  bool malformed;
  std::uint64_t line;
  std::string reason;
};
early_stop early_stop_of(const scan_end& end, encoding e, operation op);

// How reading ended, in the words of inspect's "ends:" line: "end of file", "partial example
// at line L" or "malformed line L: REASON". Not for a read error or a scan ended by its visitor.
std::string ending_words(const scan_end& end, encoding e, operation op);

}  // namespace fieldfile

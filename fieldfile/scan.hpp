// Reading a whole example file value by value as the checker of its encoding does, with the
// progress indicator, for the subcommands that look at every value.
#pragma once

#include <cstdint>

#include "fieldfile/encodings.hpp"
#include "fieldfile/progress.hpp"
#include "fieldfile/reading.hpp"
#include "fieldfile/reading_end.hpp"
#include "limb/layouts.hpp"

namespace fieldfile {

template <class F>
struct layout_tag {};

// Opens path and reads it in encoding e as the checker of op does. After each value, calls
//   visit(layout_tag<F>{}, reg, index)   in a limb encoding of layout F,
//   visit(reader, index)                 in the decimal encoding (reader: decimal_reader),
// index counting the values from 0; visit returns false to end the scan there (the reading
// then has not ended). keep says how much of a long decimal line is kept.
template <class Visit>
reading_end scan_file(const char* path, encoding e, operation op, Visit&& visit,
                      decimal_lines keep = decimal_lines::bounded) {
  const int fd = open_for_reading(path);
  const auto scan = [&](auto& reader, auto&& next_and_visit) {
    progress shown(fd);
    for (;;) {
      const std::uint64_t index = reader.place().values();
      if (!next_and_visit(index)) break;
      shown.tick();
    }
    return reader.ended().what == reading_end::kind::not_ended ? reader.place().not_ended()
                                                               : reader.ended();
  };
  const auto limbs = [&]<class F>(layout_tag<F> tag) {
    limb_reader<F> reader(fd, op);
    typename F::reg r{};
    return scan(reader, [&](std::uint64_t index) {
      return reader.next(r) && visit(tag, static_cast<const typename F::reg&>(r), index);
    });
  };
  switch (e) {
    case encoding::narrow:
      return limbs(layout_tag<limb::narrow>{});
    case encoding::wide:
      return limbs(layout_tag<limb::wide>{});
    case encoding::decimal:
      break;
  }
  decimal_reader reader(fd, op, keep);
  return scan(reader, [&](std::uint64_t index) {
    return reader.next() && visit(static_cast<const decimal_reader&>(reader), index);
  });
}

}  // namespace fieldfile

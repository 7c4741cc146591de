// The shape of every list of readers: a reader that can be compiled for instructions that not
// every processor has is one entry of a list in order of preference, with its name, whether this
// processor can run it, and its read function. The list's last entry is the portable one, which
// every processor runs. A program reads with the first entry its processor supports, found on
// the first use of the list; a test, fuzz target or benchmark names any supported entry itself.
#pragma once

#include <cstddef>
#include <iterator>

namespace harness {

template <class Read>
struct reader_entry {
  const char* name;
  // Whether this processor can run it.
  bool (*supported)();
  Read read;
};

// For the portable entry.
inline bool always_supported() {
  return true;
}

// The first entry of List that this processor supports, found once, on the first call.
template <const auto& List>
const auto& chosen_reader() {
  static const auto& chosen = [&]() -> const auto& {
    for (const auto& entry : List) {
      if (entry.supported()) return entry;
    }
    return List[std::size(List) - 1];
  }
  ();
  return chosen;
}

}  // namespace harness

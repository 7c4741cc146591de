// Warnings about what a checker reads but a user most likely did not mean, a few of each kind:
// the first shown_per_kind of a kind are kept, the rest only counted, so a file of any size
// needs the same memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fieldfile {

class warnings {
 public:
  static constexpr std::uint64_t shown_per_kind = 10;

  // plurals[k] names many warnings of kind k, as in "negative limbs".
  explicit warnings(std::vector<std::string> plurals);

  // A warning of kind k; text() makes its words, and is called only for one that is shown.
  template <class Text>
  void add(std::size_t k, Text&& text) {
    if (kinds_[k].count++ < shown_per_kind) shown_.push_back(text());
  }

  std::size_t kinds() const { return kinds_.size(); }
  // Whether a warning of a kind below k was added.
  bool any_below(std::size_t k) const {
    for (std::size_t i = 0; i < k && i < kinds_.size(); ++i) {
      if (kinds_[i].count != 0) return true;
    }
    return false;
  }
  // "warning: TEXT" lines in the order they were added, then for each kind with more than
  // shown_per_kind the count of the rest.
  std::string lines() const;

 private:
  struct kind {
    std::string plural;
    std::uint64_t count = 0;
  };
  std::vector<kind> kinds_;
  std::vector<std::string> shown_;
};

}  // namespace fieldfile

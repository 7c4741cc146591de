// check's workers (fieldfile::segment_worker) in one process, stepped one at a time in an order
// the caller draws: the sharing of the worker processes, held in plain memory, where a count not
// yet published makes the worker that asks for it count the segment itself, or, when it cannot
// read it, give its turn back. A worker that takes a segment publishes its count only at its
// next step, so that the others find it not yet counted in between.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/split.hpp"

namespace testing_support {

class stepped_sharing {
 public:
  using count_state = fieldfile::segment_count;

  stepped_sharing(std::size_t segments, std::uint64_t most_listed)
      : counts_(segments), sent_(segments), ends_in_(segments), found_(segments, most_listed) {}

  std::size_t take() { return next_++; }
  void publish(std::size_t j, bool counted, std::uint64_t feeds) {
    sound_ = sound_ && counts_[j].state == count_state::not_yet;
    counts_[j] = {counted ? count_state::counted : count_state::failed, feeds};
  }
  count_state count_of(std::size_t j, std::uint64_t& feeds) {
    sound_ = sound_ && j < next_;
    feeds = counts_[j].feeds;
    waited = counts_[j].state == count_state::not_yet;
    return counts_[j].state;
  }
  std::size_t ends_in() { return ends_in_; }
  void ends_at(std::size_t j) { ends_in_ = std::min(ends_in_, j); }
  void send(std::size_t j, const fieldfile::part_findings& found) {
    sound_ = sound_ && !sent_[j];
    sent_[j] = true;
    found_.add(j, found);
  }

  bool waited = false;  // the last count asked for was not yet published

  // Whether every segment was counted once, after it was taken, and every part sent once.
  bool sound() const { return sound_; }
  const fieldfile::file_findings& findings() const { return found_; }

 private:
  struct counted {
    count_state state = count_state::not_yet;
    std::uint64_t feeds = 0;
  };
  std::vector<counted> counts_;
  std::vector<bool> sent_;
  std::size_t next_ = 0;
  std::size_t ends_in_;
  bool sound_ = true;
  fieldfile::file_findings found_;
};

// Checks the file open at fd, cut into segments, with `workers` segment_workers, each with
// readers of their own descriptors, stepping the one pick(n) chooses among the n still at work,
// and, when the one stepped met a count not yet published, the next one as well, until none is at
// work; the sharing they had, to look at.
template <class Pick>
std::unique_ptr<stepped_sharing> check_stepped(int fd, fieldfile::encoding e,
                                               const fieldfile::check_request& request,
                                               const fieldfile::file_segments& segments,
                                               std::uint64_t lines_per_example, std::size_t workers,
                                               Pick&& pick) {
  auto shared = std::make_unique<stepped_sharing>(segments.count(), request.most_listed);
  const auto make_reader = [&] {
    return std::make_unique<fieldfile::part_checker>(::dup(fd), e, request);
  };
  std::vector<std::unique_ptr<fieldfile::segment_worker>> at_work;
  for (std::size_t w = 0; w < workers; ++w) {
    at_work.push_back(
        std::make_unique<fieldfile::segment_worker>(fd, segments, lines_per_example, make_reader));
  }
  while (!at_work.empty()) {
    for (std::size_t w = pick(at_work.size()) % at_work.size();; w = (w + 1) % at_work.size()) {
      shared->waited = false;
      if (!at_work[w]->step(*shared)) {
        at_work.erase(at_work.begin() + static_cast<std::ptrdiff_t>(w));
        break;
      }
      if (!shared->waited) break;
    }
  }
  return shared;
}

}  // namespace testing_support

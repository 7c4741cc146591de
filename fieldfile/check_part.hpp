// Checking the examples of one part of an example file as the checker of its encoding reads and
// computes them, recording every failing example instead of stopping at the first; the loop of
// a worker that takes the segments of a file one after another and checks their parts, with what
// the workers share passed in; and joining the findings of the parts into those of the file.
#pragma once

#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fieldfile/encodings.hpp"
#include "fieldfile/reading.hpp"
#include "fieldfile/split.hpp"

namespace fieldfile {

// What checking a part found.
struct part_findings {
  reading_end end;                    // not_ended when the part's examples were all read
  std::uint64_t failed = 0;           // failing examples
  std::vector<std::uint64_t> listed;  // the numbers of the first of them, most_listed at most
  std::uint64_t warnings = 0;         // inspect's warnings of the kinds counted, in values read
};

// The findings of a part that could not be read, or found no memory for its values.
part_findings read_failure(int error);

// What a part_checker is asked to find besides the failing examples: the first most_listed of
// them are listed, and inspect's warnings of the kinds that make its exit status 1 are counted,
// with strict those of every kind.
struct check_request {
  operation op;
  std::uint64_t most_listed;
  bool strict;
};

// Called now and then as a part is read, with the offset the reading has come to.
using part_watch = std::function<void(std::int64_t offset)>;

// Checks parts of one file, one after another, with one reader of the checker's kind, as the
// checker of its encoding reads and computes them: a limb file with the layout's own limb
// operations in its program-wide registers, as its check procedure does, a decimal file with
// refcheck's arithmetic. It takes fd over. A part starts where the reading stands: at first
// the position of fd, read on with read(); after read_from or move_to, at the offset given,
// read with pread, which leaves fd's position alone.
class part_checker {
 public:
  part_checker(int fd, encoding e, const check_request& request);
  ~part_checker();
  part_checker(const part_checker&) = delete;
  part_checker& operator=(const part_checker&) = delete;

  // Reads from byte offset on: the bytes of the block read there, fewer at the end of the
  // file, none past it or on a read error.
  std::string_view read_from(std::int64_t offset);
  // Moves the reading to byte offset: inside the block read_from gave, when that holds it.
  void move_to(std::int64_t offset);
  // Checks the examples of part, from where the reading stands; watch, when given, is called
  // every few thousand examples.
  part_findings check(const file_part& part, const part_watch& watch = {});

 private:
  struct readers;
  check_request request_;
  std::unique_ptr<readers> readers_;
  std::int64_t block_offset_ = -1;  // where the block read_from gave starts; -1: none
  std::string_view block_;
};

// What a worker does with segment j of a file read from fd, in two steps, so that it can tell
// the others the line feeds it counts before it needs those of the segments before it:
// count_segment reads the segment's first block into checker and counts the segment's line
// feeds, in the block and then in the rest of the segment; bytes is then the block's share of
// the segment (false on a read error, with errno set). check_segment then finds the segment's
// part, with feeds_before the line feeds before the segment, and checks it.
bool count_segment(part_checker& checker, int fd, const file_segments& segments, std::size_t j,
                   std::string_view& bytes, std::uint64_t& feeds);
part_findings check_segment(part_checker& checker, int fd, const file_segments& segments,
                            std::size_t j, std::string_view bytes, std::uint64_t feeds_before,
                            std::uint64_t feeds, std::uint64_t lines_per_example);

// Whether a segment's line feeds have been counted, as the workers that check a file share them.
enum class segment_count : std::uint8_t { not_yet, counted, failed };

// What the workers that check the segments of one file share: the next segment to take, each
// segment's line feeds as soon as its worker has counted them, the first segment known to hold
// the end of the reading, and the findings of the parts, sent in the order they are checked.
template <class S>
concept segment_sharing = requires(S& s, std::size_t j, std::uint64_t& feeds,
                                   const part_findings& found) {
  // The next segment to take: the file's segment count or more once none is left.
  { s.take() } -> std::same_as<std::size_t>;
  // The line feeds of segment j, or that they could not be counted.
  s.publish(j, true, feeds);
  // The line feeds of segment j, taken already, or not_yet while they are not published: the
  // worker then counts them itself.
  { s.count_of(j, feeds) } -> std::same_as<segment_count>;
  // The first segment known to hold the end of the reading: the segment count while none is.
  { s.ends_in() } -> std::same_as<std::size_t>;
  // The reading ends in part j, or before it.
  s.ends_at(j);
  s.send(j, found);
};

// A worker: takes segments one after another until none is left or the reading is known to end
// before the one taken, counts each one's line feeds and publishes them, then checks its part
// once the counts of the segments before it are known, and sends its findings. It has two
// readers: one counts the segment just taken while the other checks the part of the one taken
// before, whose line feeds before it are published by then but for a worker held up between
// taking a segment and publishing its count; those it counts itself, so that it never waits for
// the others but for a read error that the one that took the segment is to tell.
// Without memory for its readers, or for a segment, it ends the reading at the first segment it
// has not reported, with that error. It reads fd with pread, and its readers, made by
// make_reader, read the same file.
class segment_worker {
 public:
  using reader_maker = std::function<std::unique_ptr<part_checker>()>;
  segment_worker(int fd, const file_segments& segments, std::uint64_t lines_per_example,
                 const reader_maker& make_reader);

  // Does the next step: takes a segment, counts it, or checks the part of the one before, with
  // what it shares with the others; false once the worker takes no more.
  template <segment_sharing S>
  bool step(S& shared);

 private:
  struct taken {
    std::size_t j;
    std::string_view bytes;  // of the segment, in the block its reader read
    std::uint64_t feeds = 0;
  };
  enum class next_step { take, count, check, done };

  template <segment_sharing S>
  void count(S& shared);
  template <segment_sharing S>
  std::optional<bool> check(S& shared);
  // The part of the segment taken before, checked once the line feeds before it are known.
  part_findings check_before() const;

  int fd_;
  const file_segments& segments_;
  std::uint64_t lines_per_example_;
  std::unique_ptr<part_checker> readers_[2];
  next_step next_ = next_step::take;
  int k_ = 0;                    // the reader of the segment taken last
  std::size_t j_ = 0;            // the segment taken last
  bool published_ = true;        // its count
  std::optional<taken> now_;     // counted, its part not yet checked
  std::optional<taken> before_;  // taken before it, counted, its part not yet checked
  std::size_t known_ = 0;        // the segments whose line feeds are summed in feeds_before_
  std::uint64_t feeds_before_ = 0;
};

template <segment_sharing S>
bool segment_worker::step(S& shared) {
  try {
    switch (next_) {
      case next_step::take:
        j_ = shared.take();
        now_.reset();
        next_ = j_ < segments_.count() ? next_step::count : next_step::check;
        return true;
      case next_step::count:
        count(shared);
        next_ = next_step::check;
        return true;
      case next_step::check:
        if (before_) {
          const std::optional<bool> checked = check(shared);
          if (!checked) return true;  // waiting for the count of a segment before it
          if (!*checked) break;
        }
        if (!now_) break;
        before_ = now_;
        k_ = 1 - k_;
        next_ = next_step::take;
        return true;
      case next_step::done:
        return false;
    }
  } catch (...) {  // no memory for a segment, where check_segment had none to make it with
    errno = ENOMEM;
    if (!published_) shared.publish(j_, false, 0);
    const std::size_t first = before_ ? before_->j : j_;
    shared.ends_at(first);
    shared.send(first, read_failure(ENOMEM));
  }
  next_ = next_step::done;
  return false;
}

template <segment_sharing S>
void segment_worker::count(S& shared) {
  published_ = false;
  taken t{j_, {}};
  errno = ENOMEM;
  const bool counted =
      readers_[k_] && count_segment(*readers_[k_], fd_, segments_, j_, t.bytes, t.feeds);
  shared.publish(j_, counted, t.feeds);
  published_ = true;
  if (counted) {
    now_ = t;
  } else {
    shared.ends_at(j_);
    shared.send(j_, read_failure(errno));
  }
}

// Checks the part of the segment taken before, with the other reader: true when done, false
// when the worker takes no more, nothing while it waits for the count of a segment before it.
template <segment_sharing S>
std::optional<bool> segment_worker::check(S& shared) {
  const std::size_t j = before_->j;
  if (j > shared.ends_in()) return false;
  for (std::uint64_t f = 0; known_ < j; ++known_, feeds_before_ += f) {
    switch (shared.count_of(known_, f)) {
      case segment_count::not_yet:
        // The count is that of the file's bytes, whoever makes it: counted here rather than
        // waited for from a worker held up between taking the segment and publishing it. On a
        // read error, that worker says whether the segment could be read.
        if (!count_line_feeds(fd_, segments_.start(known_), segments_.start(known_ + 1), f)) {
          return std::nullopt;
        }
        break;
      case segment_count::failed:
        return false;  // the reading ends in a segment before it
      case segment_count::counted:
        break;
    }
  }
  const part_findings found = check_before();
  if (found.end.what != reading_end::kind::not_ended) shared.ends_at(j);
  shared.send(j, found);
  return true;
}

// Joins the findings of the next part to those of the parts before it, keeping most_listed
// numbers at most; false when the reading ends in that part, so that what later parts find is
// not what the checker reads.
bool join_findings(part_findings& joined, part_findings next, std::uint64_t most_listed);

// The findings of a file of `parts` parts, joined in file order from those of the parts, which
// come in any order, once each: up to the part in which the reading ends, those after it
// dropped. Keeps only the parts that came before those they follow.
class file_findings {
 public:
  file_findings(std::size_t parts, std::uint64_t most_listed)
      : parts_(parts), most_listed_(most_listed) {}

  void add(std::size_t part, part_findings found);
  // Whether the parts up to the one in which the reading ends have all come.
  bool complete() const { return ended_; }
  // The findings joined so far: the file's, once complete.
  const part_findings& joined() const { return joined_; }

 private:
  std::size_t parts_;
  std::uint64_t most_listed_;
  std::size_t next_ = 0;  // the part to join next
  bool ended_ = false;
  part_findings joined_;
  // The parts from next_ on that came before it did, at their distance from it: a few for
  // each worker, as they take the segments in file order.
  std::deque<std::optional<part_findings>> waiting_;
};

}  // namespace fieldfile

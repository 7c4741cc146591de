// The plan of a split check against the example boundaries found by walking the file's line
// feeds one by one: the parts of the segments, numbered from the line feeds before each, start
// where their examples do and tile the file in order, whatever the segments' length; and the
// findings of the parts, in whatever order they come, join into those of the file up to the
// part in which the reading ends; and check's worker loop, stepped in this process, finds what
// the checker finds, however its workers' steps interleave.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fieldfile/check_part.hpp"
#include "fieldfile/diagnosis.hpp"
#include "fieldfile/example_files.hpp"
#include "fieldfile/split.hpp"
#include "harness/digit_words.hpp"
#include "limb/add_lanes.hpp"
#include "limb/layouts.hpp"
#include "reference/checks.hpp"
#include "tests/oracle/checker_model.hpp"
#include "tests/support/stepped_workers.hpp"

namespace {

using fieldfile::file_part;

// A file in memory holding text.
class memory_file {
 public:
  explicit memory_file(const std::string& text) : fd_(::memfd_create("split", MFD_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  ~memory_file() { ::close(fd_); }
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The byte at which example n (from 0) starts: after the (n * per)-th line feed, or the file's
// end when it holds fewer.
std::int64_t example_start(const std::string& text, std::uint64_t n, std::uint64_t per) {
  std::uint64_t feeds = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (feeds == n * per) return static_cast<std::int64_t>(at);
    feeds += text[at] == '\n';
  }
  return static_cast<std::int64_t>(text.size());
}

// Lines of 0 to max_line bytes; the last one ends without a line feed when cut is set.
std::string random_text(std::mt19937_64& random, std::size_t lines, std::size_t max_line,
                        bool cut) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text.append(random() % (max_line + 1), static_cast<char>('0' + random() % 10));
    if (i + 1 < lines || !cut) text += '\n';
  }
  return text;
}

// The parts of text cut into segments of length bytes, each found with only the bytes of its
// first `shown` bytes given as read (the rest read from the file), start at their examples,
// one after another, and the last goes on to the end of the file.
void expect_tiles(const std::string& text, std::uint64_t per, std::int64_t length,
                  std::size_t shown) {
  const memory_file file(text);
  const fieldfile::file_segments segments(static_cast<std::int64_t>(text.size()), length);
  ASSERT_EQ(segments.start(0), 0);
  ASSERT_EQ(segments.start(segments.count()), static_cast<std::int64_t>(text.size()));
  std::uint64_t feeds_before = 0, next_example = 0;
  for (std::size_t j = 0; j < segments.count(); ++j) {
    SCOPED_TRACE("segment " + std::to_string(j) + " of " + std::to_string(segments.count()));
    const std::string_view all(text.data() + segments.start(j),
                               static_cast<std::size_t>(segments.length(j)));
    std::uint64_t feeds = 0;
    ASSERT_TRUE(
        fieldfile::count_line_feeds(file.fd(), segments.start(j), segments.start(j + 1), feeds));
    EXPECT_EQ(feeds, static_cast<std::uint64_t>(std::count(all.begin(), all.end(), '\n')));
    EXPECT_EQ(fieldfile::line_feeds(all.data(), all.size()), feeds);
    const fieldfile::segment_part p =
        fieldfile::part_of_segment(segments, j, feeds_before, feeds, per);
    EXPECT_EQ(p.examples_before, next_example);
    file_part part;
    ASSERT_TRUE(fieldfile::find_part(file.fd(), segments, j, all.substr(0, shown), p, part));
    EXPECT_EQ(part.examples_before, p.examples_before);
    EXPECT_EQ(part.examples, p.examples);
    if (segments.last(j)) {
      EXPECT_EQ(p.examples, file_part::to_the_end);
    } else {
      next_example += p.examples;
    }
    if (p.examples != 0) {
      EXPECT_EQ(part.offset, example_start(text, p.examples_before, per));
      // It starts in the segment, or right after its last byte, a line feed.
      EXPECT_GE(part.offset, segments.start(j));
      EXPECT_LE(part.offset, segments.start(j + 1));
    }
    feeds_before += feeds;
  }
}

TEST(Split, PartsTileTheFileAtExampleBoundaries) {
  std::mt19937_64 random(18);
  for (const std::uint64_t per : {1u, 3u, 15u, 27u}) {
    for (const std::size_t lines : {0u, 1u, 26u, 27u, 28u, 54u, 200u, 270u, 2000u, 2025u}) {
      for (const bool cut : {false, true}) {
        const std::string text = random_text(random, lines, 12, cut);
        for (const std::int64_t length : {1, 2, 7, 13, 64, 1000, 1 << 20}) {
          for (const std::size_t shown : {std::size_t{0}, std::size_t{5}, ~std::size_t{0}}) {
            SCOPED_TRACE(std::to_string(per) + " lines per example, " + std::to_string(lines) +
                         " lines" + (cut ? " (the last without a line feed), " : ", ") +
                         std::to_string(length) + " bytes a segment, " + std::to_string(shown) +
                         " read");
            expect_tiles(text, per, length, shown);
          }
        }
      }
    }
  }
}

// Every way of counting line feeds that this processor runs, against std::count, at every
// length and alignment near the edges of vectors, lanes and stretches, in bytes of every value.
TEST(Split, LineFeedsCountedEveryWay) {
  std::mt19937_64 random(5);
  std::string some(3 * 255 * 64 + 200, '\0');
  for (char& b : some)
    b = random() % 3 == 0 ? '\n' : static_cast<char>(random());
  // Line feeds only, as many in every byte lane as a stretch holds.
  const std::string all(some.size(), '\n');
  for (const fieldfile::line_feed_counter& counter : fieldfile::line_feed_counters()) {
    if (!counter.supported()) continue;
    for (const std::string& bytes : {some, all}) {
      for (std::size_t from = 0; from < 70; ++from) {
        for (const std::size_t n :
             {0u, 1u, 31u, 32u, 33u, 63u, 64u, 127u, 128u, 129u, 255u * 32, 255u * 32 + 1,
              2u * 255 * 32 + 77, 255u * 64 - 1, 255u * 64, 255u * 64 + 1, 255u * 64 + 64,
              2u * 255 * 64 + 129, 3u * 255 * 64 + 130}) {
          const auto expected = static_cast<std::uint64_t>(
              std::count(bytes.begin() + from, bytes.begin() + from + n, '\n'));
          EXPECT_EQ(counter.read(bytes.data() + from, n), expected) << from << " " << n;
          EXPECT_EQ(fieldfile::line_feeds(bytes.data() + from, n), expected) << from << " " << n;
        }
      }
    }
  }
}

// Files of few bytes or of empty lines only: segments that start on line feeds, and parts that
// hold no example.
TEST(Split, TinyAndDenseFiles) {
  for (const std::string text :
       {"", "\n", "1", "1\n2", "\n\n\n\n\n\n\n\n\n\n\n", "\n\n\n\n\n\n", "12\n\n3\n\n"}) {
    for (const std::uint64_t per : {1u, 2u, 3u}) {
      for (const std::int64_t length : {1, 2, 3, 5}) {
        SCOPED_TRACE("'" + text + "', " + std::to_string(per) + " lines per example, " +
                     std::to_string(length) + " bytes a segment");
        expect_tiles(text, per, length, ~std::size_t{0});
      }
    }
  }
}

// Segments of one length but for the last, and every byte in one.
TEST(Split, SegmentsCoverTheFile) {
  for (const std::int64_t size : {0, 1, 2, 3, 17, 1000, 1 << 20}) {
    for (const std::int64_t length : {1, 2, 3, 1024, 64512}) {
      const fieldfile::file_segments s(size, length);
      EXPECT_GE(s.count(), 1u);
      EXPECT_EQ(s.start(s.count()), size);
      for (std::size_t j = 0; j < s.count(); ++j) {
        EXPECT_EQ(s.start(j), static_cast<std::int64_t>(j) * length);
        EXPECT_GT(s.length(j), size == 0 ? -1 : 0);
        EXPECT_LE(s.length(j), length);
        EXPECT_EQ(s.last(j), j + 1 == s.count());
      }
    }
  }
}

// Findings of parts that come in any order: joined in file order, the parts after the one in
// which the reading ends dropped, and complete once that one and all before it have come.
TEST(Split, FindingsJoinInFileOrderUpToTheEnd) {
  // Five parts of 10 examples each; part 1 lists examples 12 and 19, part 3 lists 35 and ends
  // at a malformed line after 37 examples; part 4 fails 45, which the checker never reads.
  std::vector<fieldfile::part_findings> parts(5);
  for (std::size_t k = 0; k < parts.size(); ++k)
    parts[k].end.examples = 10 * (k + 1);
  parts[1].failed = 2;
  parts[1].listed = {12, 19};
  parts[1].warnings = 1;
  parts[3].failed = 1;
  parts[3].listed = {35};
  parts[3].end = {fieldfile::reading_end::kind::malformed_line, 37, 111, "blank line", 0};
  parts[4].failed = 1;
  parts[4].listed = {45};
  parts[4].warnings = 4;
  std::vector<std::size_t> order = {0, 1, 2, 3, 4};
  do {
    for (const std::uint64_t most_listed : {0u, 2u, 10u}) {
      fieldfile::file_findings found(parts.size(), most_listed);
      std::size_t added = 0;
      for (const std::size_t k : order) {
        found.add(k, parts[k]);
        ++added;
        const auto up_to_3 = std::count_if(order.begin(), order.begin() + added,
                                           [](std::size_t i) { return i <= 3; });
        EXPECT_EQ(found.complete(), up_to_3 == 4);
      }
      const fieldfile::part_findings& f = found.joined();
      EXPECT_EQ(f.end.what, fieldfile::reading_end::kind::malformed_line);
      EXPECT_EQ(f.end.examples, 37u);
      EXPECT_EQ(f.end.line, 111u);
      EXPECT_EQ(f.failed, 3u);
      EXPECT_EQ(f.warnings, 1u);
      const std::vector<std::uint64_t> all = {12, 19, 35};
      EXPECT_EQ(f.listed, std::vector<std::uint64_t>(
                              all.begin(), all.begin() + std::min<std::uint64_t>(most_listed, 3)));
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

#if defined(HARNESS_DIGIT_VECTORS)
// check's test of eight add examples' operands at once against plainly_canonical, value by
// value: every limb of every value of every example set in turn to a value at an edge of its
// width (or of p's top limb), among values that are plainly canonical; c's limbs do not count.
template <class F>
void judge_operands_as_one_by_one() {
  constexpr std::size_t n = F::limb_count, examples = limb::add_lanes::examples;
  constexpr limb::limb_t top_max = (limb::limb_t{1} << F::top_bits) - 1;
  const limb::limb_t edges[] = {0,
                                1,
                                F::mask,
                                F::mask + 1,
                                F::p[0] - 1,
                                F::p[0],
                                top_max,
                                top_max + 1,
                                -1,
                                std::numeric_limits<limb::limb_t>::min(),
                                limb::limb_t{1} << 62};
  std::mt19937_64 random(7);
  // Room for the seven limbs that may be read past the examples.
  std::vector<limb::limb_t> values(3 * n * examples + 7);
  for (std::size_t at = 0; at < 3 * n * examples; ++at) {
    for (const limb::limb_t edge : edges) {
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<limb::limb_t>(
            random() % static_cast<std::uint64_t>(i % n == 0 ? F::p[0] : F::mask + 1));
      values[at] = edge;
      bool expected = true;
      for (std::size_t e = 0; e < examples; ++e) {
        const limb::limb_t* a = values.data() + 3 * n * e;
        expected = expected && fieldfile::plainly_canonical<F>(a) &&
                   fieldfile::plainly_canonical<F>(a + n);
      }
      EXPECT_EQ(fieldfile::operands_plainly_canonical<F>(values.data(), examples), expected)
          << "limb " << at << " = " << edge;
    }
  }
}

TEST(Split, OperandsOfEightExamplesJudgedAsOneByOne) {
  if (!harness::cpu_has_avx512()) GTEST_SKIP() << "the processor has no AVX-512";
  judge_operands_as_one_by_one<limb::narrow>();
  judge_operands_as_one_by_one<limb::wide>();
}
#endif

// A file of generated examples whose lines are all padded with leading zeros to a length that
// divides the reader's block, so that every block starts with lines at the same places; about
// three blocks of them, with some that fail.
std::string aligned_examples(fieldfile::encoding e, harness::operation op) {
  const std::size_t width = e == fieldfile::encoding::narrow ? 15
                            : e == fieldfile::encoding::wide ? 31
                                                             : 127;
  const auto lines = static_cast<std::size_t>(fieldfile::lines_per_example(e, op));
  const std::size_t count = 3 * harness::example_stream::block_size / (lines * (width + 1));
  const std::string text = fieldfile::file_text(
      e, op, fieldfile::generate({.op = op, .count = count, .seed = 5, .wrong = count / 7}));
  std::string padded;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    padded.append(width - (end - at), '0').append(text, at, end + 1 - at);
    at = end + 1;
  }
  return padded;
}

// check's worker loop, run by several workers in this process in several orders of their
// steps, finds in every file what the model of the checker finds: the file whole, cut inside
// its last example, and with a malformed line late in it; segments of a block, of a block less
// 1 KiB and of 1 KiB.
TEST(Split, WorkersInEveryOrderFindWhatTheCheckerFinds) {
  static const bool started = [] {
    reference::start_up();
    return true;
  }();
  ASSERT_TRUE(started);
  constexpr auto block = static_cast<std::int64_t>(harness::example_stream::block_size);
  const std::pair<fieldfile::encoding, harness::operation> kinds[] = {
      {fieldfile::encoding::narrow, harness::operation::add},
      {fieldfile::encoding::wide, harness::operation::square},
      {fieldfile::encoding::decimal, harness::operation::mul2}};
  for (const auto& [e, op] : kinds) {
    const std::string whole = aligned_examples(e, op);
    std::string malformed = whole;
    malformed[malformed.size() * 3 / 4] = 'x';
    for (const std::string& text : {whole, whole.substr(0, whole.size() - 5), malformed}) {
      const oracle::checked_file model = oracle::check_model(text, e, op);
      const memory_file file(text);
      for (const std::int64_t length : {block, block - 1024, std::int64_t{1024}}) {
        const fieldfile::file_segments segments(static_cast<std::int64_t>(text.size()), length);
        for (const std::size_t workers : {1u, 2u, 3u, 16u}) {
          std::mt19937_64 random(workers);
          std::size_t turn = 0;
          const std::function<std::size_t(std::size_t)> orders[] = {
              [&](std::size_t) { return turn++; },         // each in turn
              [](std::size_t) { return std::size_t{0}; },  // the first still at work
              [](std::size_t n) { return n - 1; },         // the last
              [&](std::size_t) { return static_cast<std::size_t>(random()); }};
          for (std::size_t order = 0; order < std::size(orders); ++order) {
            SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(e)) + ", " +
                         std::to_string(text.size()) + " bytes, segments of " +
                         std::to_string(length) + ", " + std::to_string(workers) +
                         " workers, order " + std::to_string(order));
            const fieldfile::check_request request{op, 1000, false};
            const auto shared = testing_support::check_stepped(
                file.fd(), e, request, segments,
                static_cast<std::uint64_t>(fieldfile::lines_per_example(e, op)), workers,
                orders[order]);
            EXPECT_TRUE(shared->sound());
            ASSERT_TRUE(shared->findings().complete());
            const fieldfile::part_findings& f = shared->findings().joined();
            EXPECT_EQ(f.end.examples, model.examples);
            EXPECT_EQ(f.failed, model.failing.size());
            EXPECT_EQ(f.listed, model.failing);
            EXPECT_EQ(f.warnings, 0u);
            using ending = oracle::checked_file::ending;
            using kind = fieldfile::reading_end::kind;
            EXPECT_EQ(f.end.what, model.ends == ending::end_of_file       ? kind::end_of_file
                                  : model.ends == ending::partial_example ? kind::partial_example
                                                                          : kind::malformed_line);
            if (model.ends != ending::end_of_file) {
              EXPECT_EQ(f.end.line, model.line);
            }
          }
        }
      }
    }
  }
}

}  // namespace

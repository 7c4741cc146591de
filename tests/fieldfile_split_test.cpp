// The split of an example file at example boundaries, against the boundaries found by walking
// the file's line feeds one by one: the parts found from the file's end, once shifted by what
// the front part finds where it meets them, start where their examples do and tile the file in
// order; and where the file does not hold a whole number of examples, the meeting fails.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fieldfile/split.hpp"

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

// The byte at which example n (from 0) starts: after the (n * lines_per_example)-th line feed,
// or the file's end when it holds fewer.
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

// The lines of the file, counting a last line without a line feed.
std::uint64_t lines_of(const std::string& text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) +
         (!text.empty() && text.back() != '\n');
}

// The parts found from the end of text cut into count segments, and the front part meeting
// them from every example boundary: a file of whole examples is tiled; any other fails to meet,
// and is tiled once its parts are found again with all its line feeds counted.
void expect_tiles(const std::string& text, std::uint64_t per, std::size_t count) {
  const memory_file file(text);
  const auto size = static_cast<std::int64_t>(text.size());
  const fieldfile::file_segments segments(size, count, 1);
  ASSERT_LE(segments.count(), std::max<std::size_t>(count, 1));
  ASSERT_EQ(segments.start(0), 0);
  ASSERT_EQ(segments.start(segments.count()), size);
  const bool ends_with_line_feed = text.empty() || text.back() == '\n';
  const bool whole = lines_of(text) % per == 0;
  const auto all_feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));

  // The parts of segments 1 on, and the line feeds from each segment's start to the end.
  std::vector<std::uint64_t> feeds_from(segments.count() + 1);
  const auto parts_from_end = [&](const fieldfile::counted_from_end& from_end) {
    std::vector<fieldfile::back_part> back(segments.count());
    for (std::size_t j = segments.count(); j-- > 1;) {
      const auto from = static_cast<std::size_t>(segments.start(j));
      const std::string_view bytes(text.data() + from,
                                   static_cast<std::size_t>(segments.start(j + 1)) - from);
      const std::uint64_t feeds = fieldfile::line_feeds(bytes.data(), bytes.size());
      EXPECT_EQ(feeds, static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')));
      const auto found = fieldfile::find_back_part(file.fd(), segments, j, bytes, feeds,
                                                   feeds_from[j + 1], from_end);
      EXPECT_TRUE(found.has_value());
      if (found) back[j] = *found;
      feeds_from[j] = feeds_from[j + 1] + feeds;
      EXPECT_GT(back[j].part.offset, segments.start(j));
      if (j + 1 < segments.count()) {
        EXPECT_LE(back[j].part.offset, back[j + 1].part.offset);
      }
    }
    return back;
  };
  // Each part from segment j on, its numbers shifted by shift examples, starts where its
  // example does, right after the examples before it.
  const auto expect_tiled = [&](const std::vector<fieldfile::back_part>& back, std::size_t j,
                                std::uint64_t examples_before, std::int64_t shift) {
    for (std::size_t k = j; k < segments.count(); ++k) {
      const file_part& p = back[k].part;
      const std::uint64_t shifted = p.examples_before + static_cast<std::uint64_t>(shift);
      if (p.offset == size && !whole) break;  // the file ends inside that example
      EXPECT_EQ(shifted, examples_before) << "part " << k;
      EXPECT_EQ(p.offset, example_start(text, shifted, per)) << "part " << k;
      if (p.examples == file_part::to_the_end) {
        EXPECT_TRUE(k + 1 == segments.count() || p.offset == size) << "part " << k;
      } else {
        examples_before += p.examples;
      }
    }
  };
  const std::vector<fieldfile::back_part> back =
      parts_from_end(fieldfile::counted_from_end(size, ends_with_line_feed, per));

  // Every boundary of the first examples, then one now and then.
  for (std::uint64_t n = 0; example_start(text, n, per) < size || n == 0; n += 1 + n / 8) {
    const std::int64_t offset = example_start(text, n, per);
    for (std::size_t j = 1; j < segments.count(); ++j) {
      if (back[j].part.offset < offset) continue;
      SCOPED_TRACE("front at example " + std::to_string(n) + ", meeting segment " +
                   std::to_string(j) + " of " + std::to_string(segments.count()));
      const auto m = fieldfile::meet(file.fd(), size, offset, n * per, back[j], per);
      if (back[j].part.offset < size && whole) {
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->shift_lines, m->shift_examples * static_cast<std::int64_t>(per));
        expect_tiled(back, j, n + m->examples, m->shift_examples);
        break;
      }
      EXPECT_FALSE(m.has_value());
      if (offset > segments.start(j)) break;
      const auto r =
          fieldfile::renumber(file.fd(), segments, j, offset, n * per, feeds_from[j], per);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->feeds, all_feeds);
      expect_tiled(
          parts_from_end(fieldfile::counted_from_end::of_feeds(r->feeds, ends_with_line_feed, per)),
          j, n + r->examples, 0);
      break;
    }
  }
}

TEST(Split, PartsFromTheEndTileTheFileAtExampleBoundaries) {
  std::mt19937_64 random(18);
  for (const std::uint64_t per : {1u, 3u, 15u, 27u}) {
    for (const std::size_t lines : {0u, 1u, 26u, 27u, 28u, 54u, 200u, 270u, 2000u, 2025u}) {
      for (const bool cut : {false, true}) {
        const std::string text = random_text(random, lines, 12, cut);
        for (const std::size_t count : {1u, 2u, 3u, 7u, 16u, 40u}) {
          SCOPED_TRACE(std::to_string(per) + " lines per example, " + std::to_string(lines) +
                       " lines" + (cut ? " (the last without a line feed), " : ", ") +
                       std::to_string(count) + " segments");
          expect_tiles(text, per, count);
        }
      }
    }
  }
}

// Files of few bytes or of empty lines only: more segments asked for than bytes, segment
// starts that fall on line feeds, and parts that hold no example.
TEST(Split, TinyAndDenseFiles) {
  for (const std::string text :
       {"", "\n", "1", "1\n2", "\n\n\n\n\n\n\n\n\n\n\n", "\n\n\n\n\n\n", "12\n\n3\n\n"}) {
    for (const std::uint64_t per : {1u, 2u, 3u}) {
      for (const std::size_t count : {1u, 2u, 5u, 16u}) {
        SCOPED_TRACE("'" + text + "', " + std::to_string(per) + " lines per example, " +
                     std::to_string(count) + " segments");
        expect_tiles(text, per, count);
      }
    }
  }
}

// Segments of the same size, but for the last, none smaller than asked, and every byte in one.
TEST(Split, SegmentsCoverTheFile) {
  for (const std::int64_t size : {0, 1, 2, 3, 17, 1000, 1 << 20}) {
    for (const std::size_t count : {1u, 2u, 3u, 16u}) {
      for (const std::int64_t least : {1, 1024}) {
        const fieldfile::file_segments s(size, count, least);
        EXPECT_GE(s.count(), 1u);
        EXPECT_LE(s.count(), count);
        for (std::size_t j = 0; j < s.count(); ++j) {
          EXPECT_LT(s.start(j), std::max<std::int64_t>(size, 1)) << size << " " << count;
          if (j + 1 < s.count()) {
            EXPECT_GE(s.start(j + 1) - s.start(j), least);
          }
          EXPECT_EQ(s.holding(s.start(j)), j);
          EXPECT_LE(s.start(j + 1) - s.start(j), s.longest());
        }
        EXPECT_EQ(s.holding(size), s.count() - 1);
      }
    }
  }
}

}  // namespace

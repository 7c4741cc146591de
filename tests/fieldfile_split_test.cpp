// The split of an example file at example boundaries, against the boundaries found by walking
// the file's line feeds one by one: the parts tile the file in order, each starts where its
// example does, and the examples before each add up, for every way the file is cut.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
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

void expect_tiles(const std::string& text, std::uint64_t per, unsigned parts, double last_share) {
  const memory_file file(text);
  const auto size = static_cast<std::int64_t>(text.size());
  for (const unsigned threads : {1u, 3u}) {
    const std::vector<file_part> cut =
        fieldfile::split_at_examples(file.fd(), size, per, parts, threads, last_share);
    ASSERT_FALSE(cut.empty());
    ASSERT_LE(cut.size(), std::max(parts, 1u));
    EXPECT_EQ(cut.front().offset, 0);
    EXPECT_EQ(cut.front().examples_before, 0u);
    EXPECT_EQ(cut.back().examples, file_part::to_the_end);
    for (std::size_t i = 0; i < cut.size(); ++i) {
      SCOPED_TRACE("part " + std::to_string(i) + " of " + std::to_string(cut.size()));
      EXPECT_EQ(cut[i].offset, example_start(text, cut[i].examples_before, per));
      if (i + 1 < cut.size()) {
        EXPECT_EQ(cut[i + 1].examples_before, cut[i].examples_before + cut[i].examples);
        EXPECT_LE(cut[i].offset, cut[i + 1].offset);
      }
    }
  }
}

TEST(Split, PartsTileTheFileAtExampleBoundaries) {
  std::mt19937_64 random(18);
  for (const std::uint64_t per : {1u, 3u, 15u, 27u}) {
    for (const std::size_t lines : {0u, 1u, 26u, 27u, 28u, 200u, 2000u}) {
      for (const bool cut : {false, true}) {
        const std::string text = random_text(random, lines, 12, cut);
        for (const unsigned parts : {1u, 2u, 3u, 7u, 16u, 40u}) {
          for (const double last_share : {0.0, 0.38, 0.9}) {
            SCOPED_TRACE(std::to_string(per) + " lines per example, " + std::to_string(lines) +
                         " lines, " + std::to_string(parts) + " parts, last share " +
                         std::to_string(last_share));
            expect_tiles(text, per, parts, last_share);
          }
        }
      }
    }
  }
}

// Files of few bytes or of empty lines only: more parts asked for than bytes, stretch starts
// that fall on line feeds, and parts that hold no example.
TEST(Split, TinyAndDenseFiles) {
  for (const std::string text : {"", "\n", "1", "1\n2", "\n\n\n\n\n\n\n\n\n\n\n", "12\n\n3\n\n"}) {
    for (const std::uint64_t per : {1u, 2u, 3u}) {
      for (const unsigned parts : {1u, 2u, 5u, 16u}) {
        for (const double last_share : {0.0, 0.38}) {
          SCOPED_TRACE("'" + text + "', " + std::to_string(per) + " lines per example, " +
                       std::to_string(parts) + " parts");
          expect_tiles(text, per, parts, last_share);
        }
      }
    }
  }
}

// Every part is taken once; the large last stretch is taken right after the first.
TEST(Split, EveryPartIsTakenOnce) {
  for (const std::int64_t size : {0, 1, 2, 3, 17, 1000, 1 << 20}) {
    for (const unsigned count : {1u, 2u, 3u, 16u}) {
      for (const double last_share : {0.0, 0.38}) {
        const fieldfile::file_stretches stretches(size, count, last_share);
        std::vector<std::size_t> taken;
        for (std::size_t t = 0; t < stretches.count(); ++t)
          taken.push_back(stretches.taken(t));
        if (last_share > 0 && stretches.count() > 2) {
          EXPECT_EQ(taken[1], stretches.count() - 1);
        }
        std::sort(taken.begin(), taken.end());
        for (std::size_t t = 0; t < taken.size(); ++t)
          EXPECT_EQ(taken[t], t) << size << " bytes, " << count << " stretches";
        EXPECT_EQ(stretches.counted(), stretches.count() - 1);
      }
    }
  }
}

}  // namespace

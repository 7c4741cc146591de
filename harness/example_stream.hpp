// The example stream: the example file, open read-only for one repetition, read in
// 65,536-byte blocks and handed out line by line. A line is the bytes up to the next line feed;
// the line feed is removed and nothing else (a carriage return stays part of the line). The last
// line needs no line feed. A line may be of any length: it reaches the reader in pieces, so the
// stream itself holds one block at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "harness/check_procedure.hpp"

namespace harness {

class example_stream {
 public:
  static constexpr std::size_t block_size = 65536;
  // The buffered bytes are followed by this byte (neither a digit nor a line feed) and then at
  // least `readable_after` more bytes that may be read but mean nothing, so that a reader can
  // look at several bytes at a time without testing for the end first.
  static constexpr char sentinel = '\0';
  static constexpr std::size_t readable_after = 128;

  // Takes over an open file descriptor, closing it when the stream is destroyed.
  explicit example_stream(int fd) : fd_(fd) { block_[0] = sentinel; }
  ~example_stream();
  example_stream(const example_stream&) = delete;
  example_stream& operator=(const example_stream&) = delete;

  // Hands the next line to sink(piece) as one or more pieces, in order; a line that lies within
  // one block arrives as a single piece. Returns false, without calling sink, when the input is
  // at its end before the first byte of a line. A read error ends the check.
  template <class Sink>
  bool read_line(Sink&& sink) {
    if (next_ == end_ && !refill()) return false;
    for (;;) {
      const auto* line_feed = static_cast<const char*>(
          std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
      if (line_feed != nullptr) {
        const char* begin = next_;
        next_ = line_feed + 1;
        sink(std::string_view(begin, static_cast<std::size_t>(line_feed - begin)));
        return true;
      }
      const char* begin = next_;
      next_ = end_;
      sink(std::string_view(begin, static_cast<std::size_t>(end_ - begin)));
      if (!refill()) return true;
    }
  }

  // The bytes read but not yet handed out, [buffered(), buffered_end()), and a way to hand
  // some of them out directly.
  const char* buffered() const { return next_; }
  const char* buffered_end() const { return end_; }
  void consume_to(const char* p) { next_ = p; }
  // Reads the next block when none of the last is left; false at the end of input. A read
  // error ends the check.
  bool fill() { return next_ != end_ || refill(); }

  // The number of blocks read so far (and of times the buffered bytes were dropped): a reader
  // that keeps what it found in a block tells by it that the block is still the one buffered.
  std::uint64_t blocks_read() const { return blocks_read_; }

  // The error number of the read error that ended the check, or 0 when none did.
  int read_error() const { return read_error_; }

  // Reads on from byte offset of the file, dropping the bytes buffered, with pread from then on:
  // the position of the descriptor is left alone, so that processes that share it each read
  // where they will.
  void read_at(std::int64_t offset) {
    at_offsets_ = true;
    end_offset_ = offset;
    next_ = end_ = block_.data();
    // No byte is buffered: the sentinel follows at once, so that a reader that reads the buffer
    // in place meets it there and not the bytes dropped; and what a reader kept of them is gone
    // with them.
    block_[0] = sentinel;
    ++blocks_read_;
  }
  // The offset of buffered() in the file: counted from where the descriptor stood at first, or
  // from the start of the file once the stream reads at offsets.
  std::int64_t position() const { return end_offset_ - (end_ - next_); }

 private:
  // Reads the next block. Returns false at the end of input; a read error ends the check.
  bool refill();

  int fd_;
  alignas(64) std::array<char, block_size + 1 + readable_after> block_{};
  const char* next_ = block_.data();
  const char* end_ = block_.data();
  int read_error_ = 0;
  bool at_offsets_ = false;
  std::int64_t end_offset_ = 0;  // of end_
  std::uint64_t blocks_read_ = 0;
};

}  // namespace harness

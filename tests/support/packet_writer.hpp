// A text read through short reads: its pieces written one a packet of a socket pair while a
// reader reads the other end, so that each read returns one piece.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class packet_writer {
 public:
  // Pieces of sizes[0], sizes[1], ..., over again from the first, the last one cut short.
  packet_writer(std::string text, std::vector<std::size_t> sizes) : text_(std::move(text)) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) throw std::runtime_error("socketpair");
    read_end_ = ends[0];
    writer_ = std::thread([this, fd = ends[1], sizes = std::move(sizes)] {
      std::size_t at = 0;
      for (std::size_t k = 0; at < text_.size(); ++k) {
        const std::size_t n = std::min(sizes[k % sizes.size()], text_.size() - at);
        // The reader may stop early, closing its end: the writes fail then, and that is all.
        if (::send(fd, text_.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
        at += n;
      }
      ::close(fd);
    });
  }
  ~packet_writer() { writer_.join(); }
  packet_writer(const packet_writer&) = delete;
  packet_writer& operator=(const packet_writer&) = delete;

  // The end to read, for one reader, which closes it.
  int read_end() const { return read_end_; }

 private:
  std::string text_;
  int read_end_;
  std::thread writer_;
};

}  // namespace testing_support

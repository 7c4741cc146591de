/*
 * Refills the stream's one block, through pread once read_at has been called and through read
 * until then.
 */
#include "harness/example_stream.hpp"

#include <unistd.h>

#include <cerrno>

namespace harness {

example_stream::~example_stream() {
  ::close(fd_);
}

bool example_stream::refill() {
  for (;;) {
    const ssize_t n = at_offsets_ ? ::pread(fd_, block_.data(), block_size, end_offset_)
                                  : ::read(fd_, block_.data(), block_size);
    if (n > 0) {
      end_offset_ += n;
      next_ = block_.data();
      end_ = block_.data() + n;
      // A full block puts this at index 65536, still inside block_, which is longer by 1 +
      // readable_after.
      block_[static_cast<std::size_t>(n)] = sentinel;
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) {
      read_error_ = errno;
      end_check();
    }
  }
}

}  // namespace harness

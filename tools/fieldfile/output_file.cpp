#include "tools/fieldfile/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/fieldfile/command.hpp"

namespace fieldfile {

output_file::output_file(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) throw file_error{path_, errno};
  pending_.reserve(2 * block_size);
}

output_file::~output_file() {
  if (fd_ >= 0) ::close(fd_);
}

void output_file::flush() {
  const char* next = pending_.data();
  std::size_t left = pending_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error{path_, errno};
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  pending_.clear();
}

void output_file::close() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw file_error{path_, errno};
}

}  // namespace fieldfile

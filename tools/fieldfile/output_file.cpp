#include "tools/fieldfile/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/fieldfile/command.hpp"

namespace fieldfile {

output_file::output_file(std::string path, mode m) : path_(std::move(path)) {
  if (m == mode::direct) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw file_error{path_, errno};
  } else {
    std::string name = path_ + ".XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw file_error{path_, errno};
    temporary_ = std::move(name);
    // mkostemp makes the file private; give it the mode a new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
      const int error = errno;
      ::close(fd_);
      ::unlink(temporary_.c_str());
      throw file_error{path_, error};
    }
  }
  pending_.reserve(2 * block_size);
}

output_file::~output_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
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
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw file_error{path_, errno};
    temporary_.clear();
  }
}

}  // namespace fieldfile

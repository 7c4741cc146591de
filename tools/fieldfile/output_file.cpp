/*
 * Collects output in one buffer and hands it to the descriptor in large writes, either at the path
 * itself or in a temporary that close() renames to it. append() and callers of room() both go
 * through written(), which flushes from block_size on. Only close() completes a file: the
 * destructor drops pending bytes and unlinks a temporary not yet renamed.
 */
#include "tools/fieldfile/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/fieldfile/command.hpp"

namespace fieldfile {

output_file::output_file(std::string path, mode m) : path_(std::move(path)) {
  if (m == mode::direct) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw file_error{path_, errno};
  } else {
    std::string name = path_ + ".XXXXXX";
    // mkostemp replaces the X's in place, so name then holds the real path, in the same directory
    // as the target.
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
  buffer_ = std::make_unique_for_overwrite<char[]>(block_size + most_room);
}

output_file::~output_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void output_file::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Never zero: used_ is below block_size here, so at least most_room bytes fit.
    const std::size_t n = std::min(bytes.size(), block_size + most_room - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    written(buffer_.get() + used_ + n);
    bytes.remove_prefix(n);
  }
}

void output_file::flush() {
  const char* next = buffer_.get();
  std::size_t left = used_;
  while (left > 0) {
    const ssize_t n = ::write(fd_, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error{path_, errno};
    }
    next += n;
    left -= static_cast<std::size_t>(n);
  }
  used_ = 0;
}

void output_file::close() {
  flush();
  const int fd = fd_;
  // Cleared before closing, so that the destructor does not close the descriptor again after a
  // failure.
  fd_ = -1;
  if (::close(fd) != 0) throw file_error{path_, errno};
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw file_error{path_, errno};
    // Cleared only after the rename, so that after a failed one the destructor still unlinks the
    // temporary.
    temporary_.clear();
  }
}

}  // namespace fieldfile

#include "fieldfile/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "fieldfile/command.hpp"

namespace fieldfile {
namespace {

// The names of the temporaries being written, for the signal handler, which may read them at
// any moment: a slot holds a name while its file exists under it.
constexpr std::size_t temporary_slots = 4;
std::atomic<const char*> temporaries[temporary_slots];
static_assert(std::atomic<const char*>::is_always_lock_free);

constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

// Removes the temporaries, then ends the process by the signal, as it would have ended without
// the handler (installed with SA_RESETHAND: the signal, raised again, is delivered once the
// handler returns).
extern "C" void remove_temporaries(int signal_number) {
  for (auto& slot : temporaries) {
    if (const char* name = slot.load()) ::unlink(name);
  }
  ::raise(signal_number);
}

// Installs the handler once, for each signal that is not ignored (as nohup leaves SIGHUP).
void install_handler() {
  static const bool installed = [] {
    for (const int s : ending_signals) {
      struct sigaction old {};
      if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = remove_temporaries;
      action.sa_flags = SA_RESETHAND;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(s, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

void keep_for_handler(const char* name) {
  for (auto& slot : temporaries) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, name)) return;
  }
}

void forget_for_handler(const char* name) {
  for (auto& slot : temporaries) {
    const char* same = name;
    slot.compare_exchange_strong(same, nullptr);
  }
}

// The mode of the new file: that of the file at path, else what the umask leaves of 0666.
mode_t mode_for(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode)) return s.st_mode & 0777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

output_file::output_file(std::string path, std::size_t block)
    : path_(std::move(path)),
      block_(block),
      buffer_(std::make_unique_for_overwrite<char[]>(block + most_room)) {
  // What is not a regular file (a terminal, a pipe, /dev/null, also through a link such as
  // /dev/stdout) is written as it stands: replacing it would replace the device or the link.
  struct stat s {};
  if (::stat(path_.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw file_error{path_, errno};
    return;
  }
  install_handler();
  // A short name in the directory of path, so that any path the file system takes will do.
  const std::size_t slash = path_.rfind('/');
  std::string name =
      (slash == std::string::npos ? "" : path_.substr(0, slash + 1)) + "fieldfile.XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw file_error{path_, errno};
  // mkostemp makes the file private.
  if (::fchmod(fd, mode_for(path_)) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    throw file_error{path_, error};
  }
  fd_ = fd;
  temporary_ = std::move(name);
  keep_for_handler(temporary_.c_str());
}

output_file::~output_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_for_handler(temporary_.c_str());
  }
}

void output_file::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), block_ + most_room - used_);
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

void output_file::finish() {
  if (fd_ < 0) return;
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw file_error{path_, errno};
}

void output_file::close() {
  finish();
  if (temporary_.empty()) return;  // written as it stands
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw file_error{path_, errno};
  forget_for_handler(temporary_.c_str());
  temporary_.clear();
}

}  // namespace fieldfile

// An output file that comes into being whole or not at all: it is written as a temporary file
// in the directory of its path, through a buffer of bounded size (so that a file of any length
// is written in constant memory, in blocks rather than line by line), and renamed to its path
// once it is complete. Until then nothing at the path changes: a run that fails, or is ended by
// SIGHUP, SIGINT, SIGTERM or SIGXFSZ, removes its temporary and leaves an earlier file at the
// path as it was. (SIGKILL cannot be caught: it leaves the temporary, fieldfile.XXXXXX.)
//
// A file that existed at the path keeps its permissions; a new one gets those that the umask
// leaves of 0666. The rename replaces what is at the path itself: a symbolic link to a regular
// file becomes the new file, and the file it pointed to is left as it was. A path that names no
// regular file (a terminal, a pipe, a device, directly or through a link) is written directly.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace fieldfile {

class output_file {
 public:
  // Each write call has a cost of its own; in blocks of 1 MiB it is small against the copying
  // of the bytes.
  static constexpr std::size_t block_size = 1 << 20;

  // Creates the temporary; throws file_error when it cannot. block is the size of the writes.
  explicit output_file(std::string path, std::size_t block = block_size);
  // Removes the temporary, unless close() has renamed it.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // The room there is at room(): the most bytes that the caller may write there at once.
  static constexpr std::size_t most_room = 4096;

  // Where the next bytes go, most_room of them at most: the caller writes them there, then
  // calls written() with their end.
  char* room() { return buffer_.get() + used_; }
  // Takes the bytes up to end as pending and writes the pending ones once they fill a block;
  // throws file_error on a write error.
  void written(const char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.get());
    if (used_ >= block_) flush();
  }
  // Appends bytes of any length; throws file_error on a write error.
  void append(std::string_view bytes);
  // Writes what is pending and closes the temporary; throws file_error when either fails.
  // Several files that must all be made or none are finished first, then closed.
  void finish();
  // Finishes the file, when that is not done, and renames it to its path; throws file_error
  // when that fails.
  void close();

 private:
  void flush();

  std::string path_;
  std::string temporary_;  // the file written, until it is renamed (empty: written directly)
  int fd_ = -1;
  std::size_t block_;
  // The pending bytes: fewer than block_ between calls, so that most_room more fit.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace fieldfile

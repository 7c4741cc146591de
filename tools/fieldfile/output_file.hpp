// An output file written through a buffer of bounded size, so that a file of any length is
// written in constant memory, in blocks rather than line by line.
#pragma once

#include <cstddef>
#include <string>

namespace fieldfile {

class output_file {
 public:
  // Each write call has a cost of its own; in blocks of 1 MiB it is small against the copying
  // of the bytes.
  static constexpr std::size_t block_size = 1 << 20;

  // How the file comes into being: path is created (or emptied) at once, or a temporary file
  // beside it is written and renamed to path by close(), so that nothing is left at path by a
  // run that does not close it.
  enum class mode { direct, replace_on_close };

  // Throws file_error when the file cannot be created.
  explicit output_file(std::string path, mode m = mode::direct);
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // The bytes not yet written: the caller appends to it, then calls written().
  std::string& pending() { return pending_; }
  // Writes the pending bytes once they fill a block; throws file_error on a write error.
  void written() {
    if (pending_.size() >= block_size) flush();
  }
  // Writes what is pending, closes the file and, replacing, renames it to its path; throws
  // file_error when any of these fails.
  void close();

 private:
  void flush();

  std::string path_;
  std::string temporary_;  // replacing: the file written, until it is renamed
  int fd_ = -1;
  std::string pending_;
};

}  // namespace fieldfile

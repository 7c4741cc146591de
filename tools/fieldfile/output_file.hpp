// An output file written through a buffer of bounded size, so that a file of any length is
// written in constant memory, in blocks rather than line by line.
#pragma once

#include <cstddef>
#include <string>

namespace fieldfile {

class output_file {
 public:
  static constexpr std::size_t block_size = 65536;

  // Creates path, or empties it when it exists; throws file_error when it cannot.
  explicit output_file(std::string path);
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // The bytes not yet written: the caller appends to it, then calls written().
  std::string& pending() { return pending_; }
  // Writes the pending bytes once they fill a block; throws file_error on a write error.
  void written() {
    if (pending_.size() >= block_size) flush();
  }
  // Writes what is pending and closes the file; throws file_error when either fails.
  void close();

 private:
  void flush();

  std::string path_;
  int fd_ = -1;
  std::string pending_;
};

}  // namespace fieldfile

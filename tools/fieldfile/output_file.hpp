// An output file written through a buffer of bounded size, so that a file of any length is
// written in constant memory, in blocks rather than line by line.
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

  // How the file comes into being: path is created (or emptied) at once, or a temporary file
  // beside it is written and renamed to path by close(), so that nothing is left at path by a
  // run that does not close it.
  enum class mode { direct, replace_on_close };

  // Throws file_error when the file cannot be created.
  explicit output_file(std::string path, mode m = mode::direct);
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
    if (used_ >= block_size) flush();
  }
  // Appends bytes of any length; throws file_error on a write error.
  void append(std::string_view bytes);
  // Writes what is pending, closes the file and, replacing, renames it to its path; throws
  // file_error when any of these fails.
  void close();

 private:
  void flush();

  std::string path_;
  std::string temporary_;  // replacing: the file written, until it is renamed
  int fd_ = -1;
  // The pending bytes: fewer than block_size between calls, so that most_room more fit.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace fieldfile

// Runs a built program as a child process and captures what it writes and how it ends, for the
// end-to-end tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

struct run_result {
  int status = -1;        // exit status, or 128 + signal number when the program was killed
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
  long peak_rss_kib = 0;  // the most memory the program held at once (getrusage's ru_maxrss)
};

struct run_options {
  // Run as the unprivileged user "nobody" (uid and gid 65534) when the tests run as root.
  bool unprivileged = false;
  // Limit the program's address space to this many bytes (RLIMIT_AS); 0 for no limit.
  std::size_t address_space_limit = 0;
  // Standard error is a non-blocking pipe that is not read until the program has ended or waits
  // on the full pipe, so that writing to it meets a full pipe.
  bool nonblocking_error = false;
  // Standard input from this file instead of /dev/null; standard output to this file instead
  // of the pipe that fills run_result::out.
  std::string input_path{};
  std::string output_path{};
  // Limit the size of the files the program writes (RLIMIT_FSIZE); 0 for no limit. With
  // ignore_file_size_signal a write beyond it fails with EFBIG instead of raising SIGXFSZ.
  std::size_t file_size_limit = 0;
  bool ignore_file_size_signal = false;
  // Limit the descriptors the program may open (RLIMIT_NOFILE); 0 for no limit.
  std::size_t open_files_limit = 0;
};

// A build with AddressSanitizer reserves far more address space than any small limit allows.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif
#else
inline constexpr bool address_sanitizer = false;
#endif

// Runs program with argv = {program, args...}; standard input is /dev/null unless options say
// otherwise.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const run_options& options = {});

// Runs program with exactly the argument vector argv (which may be empty).
run_result run_program_argv(const std::string& program, const std::vector<std::string>& argv,
                            const run_options& options = {});

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// A fresh directory under /tmp, removed with its contents when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file in the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing_support

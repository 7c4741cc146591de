// fieldfile generate [--wrong K] [--edges] OP COUNT SEED PREFIX
//
// Writes PREFIX.narrow (30-bit limbs), PREFIX.wide (62-bit limbs) and PREFIX.dec (decimal), the
// same COUNT examples of operation OP in each, drawn from the random seed SEED, their results
// computed with GMP. --wrong K makes the stored result of example K (1 ... COUNT) wrong;
// --edges draws a quarter of the operands from boundary values. The examples are drawn and
// written one at a time, so any COUNT runs in the same memory.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/fieldfile/command.hpp"
#include "tools/fieldfile/output_file.hpp"
#include "tools/oracle/example_files.hpp"

namespace fieldfile {
namespace {

// A count in decimal digits (strtoull's reading, no minus sign).
bool parse_count(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

}  // namespace

int generate_command(arguments args) {
  oracle::generation g;
  const char* wrong = nullptr;
  std::size_t i = 0;
  for (; i < args.size() && args[i][0] == '-' && args[i][1] == '-'; ++i) {
    const std::string_view flag = args[i];
    if (flag == "--edges") {
      g.edges = true;
    } else if (flag == "--wrong" && i + 1 < args.size()) {
      wrong = args[++i];
      if (!parse_count(wrong, g.wrong)) usage();
    } else {
      usage();
    }
  }
  if (args.size() - i != 4) usage();
  if (!oracle::parse_operation(args[i], g.op) || !parse_count(args[i + 1], g.count) ||
      !parse_count(args[i + 2], g.seed)) {
    usage();
  }
  if (wrong != nullptr && (g.wrong < 1 || g.wrong > g.count)) {
    throw usage_error{"--wrong " + std::string(wrong) + ": not an example number from 1 to " +
                      std::string(args[i + 1])};
  }
  const std::string prefix = args[i + 3];

  constexpr oracle::encoding encodings[] = {oracle::encoding::narrow, oracle::encoding::wide,
                                            oracle::encoding::decimal};
  output_file narrow(prefix + std::string(oracle::suffix(encodings[0])));
  output_file wide(prefix + std::string(oracle::suffix(encodings[1])));
  output_file decimal(prefix + std::string(oracle::suffix(encodings[2])));
  output_file* const files[] = {&narrow, &wide, &decimal};

  oracle::example_source source(g);
  std::string text;
  for (oracle::example x; source.next(x);) {
    for (int e = 0; e < 3; ++e) {
      text.clear();
      oracle::append_example(text, encodings[e], g.op, x);
      files[e]->append(text);
    }
  }
  for (output_file* f : files)
    f->close();
  return status_clean;
}

}  // namespace fieldfile

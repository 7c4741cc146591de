// make_examples: writes example files for the three checkers.
//
//   make_examples [--wrong K] [--edges] OP COUNT SEED PREFIX
//
// writes PREFIX.narrow (30-bit limbs), PREFIX.wide (62-bit limbs) and PREFIX.dec (decimal),
// the same COUNT examples of operation OP in each, drawn from the random seed SEED. --wrong K
// makes the stored result of example K wrong; --edges draws a quarter of the operands from
// boundary values. Results are computed with GMP.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/example_files.hpp"

namespace {

constexpr std::string_view usage =
    "usage: make_examples [--wrong K] [--edges] add|mul|mul2|mul3|square COUNT SEED PREFIX\n";

int fail_usage() {
  std::fputs(usage.data(), stderr);
  return 1;
}

bool parse_count(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

// Writes the examples in chunks so that files of gigabytes need little memory.
bool write_file(const std::string& path, examples::encoding e, examples::operation op,
                const std::vector<examples::example>& xs) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string chunk;
  bool ok = true;
  for (const auto& x : xs) {
    examples::append_example(chunk, e, op, x);
    if (chunk.size() >= (1u << 20)) {
      ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
      chunk.clear();
    }
  }
  ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  examples::generation g;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--edges") {
      g.edges = true;
    } else if (flag == "--wrong" && i + 1 < argc) {
      if (!parse_count(argv[++i], g.wrong)) return fail_usage();
    } else {
      return fail_usage();
    }
  }
  if (argc - i != 4) return fail_usage();
  if (!examples::parse_operation(argv[i], g.op) || !parse_count(argv[i + 1], g.count) ||
      !parse_count(argv[i + 2], g.seed)) {
    return fail_usage();
  }
  const std::string prefix = argv[i + 3];
  const auto xs = examples::generate(g);
  for (const auto e :
       {examples::encoding::narrow, examples::encoding::wide, examples::encoding::decimal}) {
    const std::string path = prefix + std::string(examples::suffix(e));
    if (!write_file(path, e, g.op, xs)) {
      std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

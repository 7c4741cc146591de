// Fuzz target: read_reg of both layouts on arbitrary bytes as the example file, read through the
// example stream as a check procedure reads it, against the integer text rule applied line by
// line. Every value read must hold exactly the values of its lines; a read that ends the check
// (end of input, a malformed line) must end it at the first line the rule refuses or at the end
// of the lines, with the lines before it stored and the limbs after that line untouched. Each
// input is read with every reader of limb lines that this processor supports (the portable scan
// alone when the build asks for the portable form).
//
// Input: the selector byte (fuzz_support::selector), then the example file. pick(2) is the
// layout (30-bit, 62-bit); fuzz_support::take_boundary may put the file behind a block boundary,
// as fuzz_support::check_example_file does; then pick(4) reads a file not behind one whole from
// memory or through short reads of 1, 7 or 100 bytes each (the packets of a socket pair).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.hpp"
#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/text_to_int.hpp"
#include "limb/layouts.hpp"
#include "limb/read_reg.hpp"
#include "tests/oracle/text_lines.hpp"
#include "tests/support/packet_writer.hpp"

namespace {

using fuzz_support::require;
using oracle::rule_values;

// A limb no line of a file can give: the register's limbs not yet read keep it.
constexpr limb::limb_t untouched = -0x2aaaaaaaaaaaaaab;

// The bytes of a short read, by the selector's pick(4): 0 for none.
constexpr std::size_t short_reads[] = {0, 1, 7, 100};

template <class F>
void check_reader(const limb::line_reader<F>& reader, std::string_view zeros,
                  std::string_view input, std::size_t short_read,
                  const std::vector<std::int64_t>& values) {
  std::optional<testing_support::packet_writer> writer;
  if (short_read != 0) {
    writer.emplace(std::string(zeros) + std::string(input), std::vector<std::size_t>{short_read});
  }
  harness::example_stream stream(writer ? writer->read_end()
                                        : fuzz_support::memory_file({zeros, input}));
  limb::limb_lines<F> lines(reader);
  std::size_t read = 0;
  for (;;) {
    typename F::reg r;
    r.fill(untouched);
    try {
      limb::read_reg<F>(stream, lines, r);
    } catch (...) {  // the read ended the check
      // Only a refused line or the end of the lines ends a read, and only within the value
      // that reaches it: the lines before hold their values, the limbs after the last line
      // read are untouched (the limb of a refused line holds nothing in particular).
      const std::size_t stored = values.size() - read;
      require(stored < static_cast<std::size_t>(F::limb_count));
      for (std::size_t k = 0; k < stored; ++k)
        require(r[k] == values[read + k]);
      for (std::size_t k = stored + 1; k < r.size(); ++k)
        require(r[k] == untouched);
      return;
    }
    require(values.size() - read >= static_cast<std::size_t>(F::limb_count));
    for (std::size_t k = 0; k < r.size(); ++k)
      require(r[k] == values[read + k]);
    read += r.size();
  }
}

// The same with each reader of layout F that this processor supports.
template <class F>
void check_layout(std::string_view zeros, std::string_view input, std::size_t short_read,
                  const std::vector<std::int64_t>& values) {
  for (const limb::line_reader<F>& reader : limb::line_readers<F>) {
    if (reader.supported()) check_reader<F>(reader, zeros, input, short_read, values);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz_support::input_text(data, size);
  std::optional<fuzz_support::selector> s = fuzz_support::take_selector(input);
  if (!s) return 0;
  const bool wide = s->pick(2) == 1;
  const std::string_view zeros =
      fuzz_support::zeros_before(fuzz_support::take_boundary(*s, input), input.size());
  // Short reads of a file behind a block boundary would cost a read for every few of its 64 KiB
  // of zeros: the file is read whole then.
  const std::size_t pick = s->pick(4);
  const std::size_t short_read = zeros.empty() ? short_reads[pick] : 0;
  const std::vector<std::int64_t> values = rule_values(std::string(zeros) + std::string(input));
  if (wide) {
    check_layout<limb::wide>(zeros, input, short_read, values);
  } else {
    check_layout<limb::narrow>(zeros, input, short_read, values);
  }
  return 0;
}

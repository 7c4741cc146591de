/*
 * Replays an example file as a plain reference and records which examples fail and how reading
 * ended. check_model splits the text into lines and hands them to limb_model or decimal_model by
 * encoding. Both gather operands and then c until an example is complete, judge it, and start
 * afresh. A malformed line stops the reading at once, keeping the examples already judged. Empty
 * text ends as end of file with no examples, which status() reports as 1.
 */
#include "tests/oracle/checker_model.hpp"

#include <array>

#include "fieldfile/example_files.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"
#include "tests/oracle/integer_text.hpp"
#include "tests/oracle/limb_values.hpp"
#include "tests/oracle/text_lines.hpp"

namespace oracle {

std::string checked_file::ending_words() const {
  switch (ends) {
    case ending::end_of_file:
      break;
    case ending::partial_example:
      return "partial example at line " + std::to_string(line);
    case ending::malformed_line:
      return "malformed line " + std::to_string(line);
  }
  return "end of file";
}

namespace {

// Whether a limb example holds, its values given as the limbs read.
template <class F>
bool limb_example_holds(operation op, const std::vector<limbs<F>>& values) {
  const auto canonical = [](const limbs<F>& x) {
    for (int i = 0; i < F::limb_count; ++i) {
      const int width = i == 0 ? F::top_bits : F::limb_bits;
      // The sign test comes first because a negative limb shifted right stays non-zero or becomes
      // -1. With a width of 30, 2^30 - 1 passes and 2^30 is refused.
      if (x[i] < 0 || x[i] >> width != 0) return false;
    }
    // Limbs within their widths can still spell p or more, so the whole value is compared too.
    return value_of<F>(x) < prime();
  };
  const bool reads_b = harness::reads_b(op);
  const limbs<F>& c = values.back();
  if (canonical(values[0]) && (!reads_b || canonical(values[1]))) {
    const mpz_class b = reads_b ? value_of<F>(values[1]) : mpz_class(0);
    // The comparison is limb by limb: a c of the right value spread differently over its limbs
    // fails.
    return limbs_of<F>(fieldfile::expected_result(op, value_of<F>(values[0]), b)) == c;
  }
  // The layout's own arithmetic on the registers, as the check procedure runs it.
  F::start_up();
  const auto& operation = limb::operations<F>[harness::index_of(op)];
  std::copy(values[0].begin(), values[0].end(), F::reg0.begin());
  if (reads_b) std::copy(values[1].begin(), values[1].end(), F::reg1.begin());
  operation.run(F::reg0, F::reg1);
  // reg1 is both the place of operand b and that of the result, so c is compared with it only
  // after the run.
  return std::equal(c.begin(), c.end(), F::reg1.begin());
}

template <class F>
checked_file limb_model(const std::vector<std::string_view>& lines, operation op) {
  checked_file file;
  const std::size_t per_example =
      static_cast<std::size_t>((harness::operand_count(op) + 1) * F::limb_count);
  std::vector<limbs<F>> values;
  limbs<F> value{};
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::optional<std::int64_t> l = int_text_value(lines[n]);
    if (!l) {
      file.ends = checked_file::ending::malformed_line;
      file.line = n + 1;
      return file;
    }
    // value is never cleared between numbers, since each group of limb_count lines overwrites
    // every limb before it is pushed.
    value[n % F::limb_count] = *l;
    if ((n + 1) % F::limb_count == 0) values.push_back(value);
    if ((n + 1) % per_example == 0) {
      ++file.examples;
      if (!limb_example_holds<F>(op, values)) file.failing.push_back(file.examples);
      values.clear();
    }
  }
  if (lines.size() % per_example != 0) {
    file.ends = checked_file::ending::partial_example;
    file.line = file.examples * per_example + 1;
  }
  return file;
}

checked_file decimal_model(const std::vector<std::string_view>& lines, operation op) {
  checked_file file;
  const std::size_t per_example = static_cast<std::size_t>(harness::operand_count(op) + 1);
  std::vector<mpz_class> values;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::optional<mpz_class> v = integer_line_value(lines[n]);
    if (!v) {
      file.ends = checked_file::ending::malformed_line;
      file.line = n + 1;
      return file;
    }
    values.push_back(*v);
    if (values.size() < per_example) continue;
    ++file.examples;
    // refcheck: the exact result's remainder in truncated division, against c exactly.
    const mpz_class& a = values[0];
    const mpz_class b = per_example == 3 ? values[1] : mpz_class(0);
    const mpz_class x = fieldfile::exact_result(op, a, b);
    mpz_class r;
    // Truncated division gives the remainder the sign of x: for x = -5, r is -5, so a c of p - 5
    // fails.
    mpz_tdiv_r(r.get_mpz_t(), x.get_mpz_t(), prime().get_mpz_t());
    if (r != values.back()) file.failing.push_back(file.examples);
    values.clear();
  }
  if (!values.empty()) {
    file.ends = checked_file::ending::partial_example;
    file.line = file.examples * per_example + 1;
  }
  return file;
}

}  // namespace

checked_file check_model(std::string_view text, encoding e, operation op) {
  const std::vector<std::string_view> lines = lines_of(text);
  switch (e) {
    case encoding::narrow:
      return limb_model<limb::narrow>(lines, op);
    case encoding::wide:
      return limb_model<limb::wide>(lines, op);
    case encoding::decimal:
      break;
  }
  return decimal_model(lines, op);
}

}  // namespace oracle

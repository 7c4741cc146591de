// End to end: what narrowcheck and widecheck alone do, on example files made with GMP as the
// oracle: the spellings of limb lines, values outside canonical form, files read as another
// operation and the named products. Every run is compared on standard error byte for byte, on
// standard output (always empty) and on its exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/oracle/prime.hpp"
#include "tests/support/checker_fixtures.hpp"
#include "tests/support/run_program.hpp"

namespace {

using harness::operation;
using testing_support::expect_run;
using testing_support::failure_lines;
using testing_support::join_lines;
using testing_support::split_lines;

const mpz_class& p = oracle::prime();

class LimbCheckerTest : public testing_support::CheckerTest {
 protected:
  int bits() const { return fieldfile::limb_bits(encoding()); }
  int count() const { return fieldfile::limb_count(encoding()); }

  // A value written limb by limb: every limb 0 except those given, by index.
  std::string limbs(const std::vector<std::pair<int, std::string>>& set) const {
    std::vector<std::string> lines(static_cast<std::size_t>(count()), "0");
    for (const auto& [index, text] : set)
      lines[static_cast<std::size_t>(index)] = text;
    return join_lines(lines);
  }
};

// Example 1 is (p - 1) + 0 = p - 1, written with limb 1 of p - 1 (the limb mask M) or limb 0 of
// b (zero) spelt another way; example 2 fails. Any misreading of the spelling shows: a malformed
// line ends the check silently, another value fails example 1.
TEST_P(LimbCheckerTest, LimbLineSpellingsOfOneValue) {
  const mpz_class mask = (mpz_class(1) << bits()) - 1;
  const auto in_base = [](const mpz_class& v, int base) { return v.get_str(base); };
  const auto upper = [](std::string s) {
    for (char& ch : s)
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  // Underscores after the first digit, one every `every` digits from the right and one at the end.
  const auto grouped = [](const std::string& digits, std::size_t every) {
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
      if (k > 0 && (digits.size() - k) % every == 0) out += '_';
      out += digits[k];
    }
    return out + "_";
  };
  const std::string dec = in_base(mask, 10);
  const std::string hex = in_base(mask, 16);
  // -(2^63 - M) reduced modulo 2^63 is M.
  const std::string complement = in_base((mpz_class(1) << 63) - mask, 16);
  const std::vector<std::string> mask_spellings = {
      dec,
      "+" + dec,
      "00" + dec,
      std::string(23 - dec.size(), '0') + dec,  // more digits than a 64-bit value holds
      grouped(dec, 3),
      "0u" + dec,
      "0U" + dec,
      "0x" + hex,
      "0X" + upper(grouped(hex, 4)),
      "0x" + hex.substr(0, 1) + "__" + hex.substr(1),
      "0o" + in_base(mask, 8),
      "0O" + in_base(mask, 8),
      "0b" + in_base(mask, 2),
      "+0B" + in_base(mask, 2),
      "-0x" + complement,
  };
  const std::vector<std::string> zero_spellings = {
      "0",   "-0",  "+0",  "000",    std::string(21, '0'), "0_", "0__0", "0x0", "-0X0",
      "0b0", "0o0", "0u0", "-0u0_0",
  };

  const std::vector<std::string> example_1 = split_lines(example(operation::add, p - 1, 0, p - 1));
  const std::string tail = failing(operation::add);
  for (const auto& [line, spellings] :
       {std::pair{1, mask_spellings}, std::pair{count(), zero_spellings}}) {
    for (const std::string& spelling : spellings) {
      SCOPED_TRACE("line " + std::to_string(line) + ": [" + spelling + "]");
      std::vector<std::string> lines = example_1;
      lines[static_cast<std::size_t>(line)] = spelling;
      const auto path = dir.write("file", join_lines(lines) + tail);
      expect_run(run({"add", path}), failure_lines(2), 0);
    }
  }
}

// The first line of a failing example 2 is replaced by a malformed line: the check ends there,
// silently; any reading of it as a value would report example 2.
TEST_P(LimbCheckerTest, MalformedLimbLinesEndTheCheckSilently) {
  const std::vector<std::string> malformed = {
      " 1",
      "1 ",
      "\t1",
      "_1",
      "0x",
      "0x_1",
      "-",
      "+",
      "+-1",
      "--1",
      "-+1",
      "1e3",
      "0b2",
      "0o8",
      "0x1g",
      "1\r",
      "0z1",
      "0u",
      "1 2",
      "1.0",
      "0x-1",
      "0 x1",
      "\xd9\xa1" /* a non-ASCII digit */,
      "4611686018427387904",   // 2^62 in signed form
      "-4611686018427387905",  // -(2^62 + 1) in signed form
      "0x8000000000000000",    // 2^63 in unsigned form
      "18446744073709551616",  // 2^64 overflows the accumulation
      "0x1_0000_0000_0000_0000",
  };
  const std::string head = example(operation::add, 1, 2, 3);
  std::vector<std::string> second = split_lines(failing(operation::add));
  for (const std::string& line : malformed) {
    SCOPED_TRACE("[" + line + "]");
    second[0] = line;
    const auto path = dir.write("file", head + join_lines(second));
    expect_run(run({"add", path}), "", 0);
  }
}

// Examples outside canonical form, each followed by a failing example: "Example 1 failed." when
// the example itself fails, "Example 2 failed." when it holds.
TEST_P(LimbCheckerTest, ValuesOutsideCanonicalForm) {
  const mpz_class carry = mpz_class(1) << bits();
  const std::string zero = value(0);
  const std::string mask = mpz_class(carry - 1).get_str();
  const int last = count() - 1;
  struct row {
    const char* name;
    operation op;
    std::string text;
    int failing_example;
  };
  const std::vector<row> rows = {
      {"an expected result written as p where the sum is 0", operation::add,
       value(1) + value(p - 1) + value(p), 1},
      {"an expected result of the right value with a borrowing limb", operation::add,
       value(carry - 1) + value(1) + limbs({{last - 1, "2"}, {last, "-" + carry.get_str()}}), 1},
      {"the same result in canonical form", operation::add,
       value(carry - 1) + value(1) + value(carry), 2},
      {"a negative limb sum is masked and carries", operation::add,
       limbs({{last, "-1"}}) + zero + limbs({{last - 1, "1"}, {last, mask}}), 2},
      {"bits above the top limb's width are invisible to the product", operation::mul,
       limbs({{0, mpz_class(mpz_class(1) << (256 - bits() * last)).get_str()}}) + value(p - 1) +
           zero,
       2},
      {"a negative limb is read in two's complement", operation::mul,
       limbs({{last, "-1"}}) + value(2) + value(2 * (carry - 1)), 2},
      {"bits above a limb's width are invisible to the product", operation::mul,
       limbs({{last, "-" + carry.get_str()}}) + value(p - 1) + zero, 2},
      {"an operand above p multiplies as its residue", operation::mul,
       value(p + 5) + value(7) + value(35), 2},
      {"an operand above p squares as its residue", operation::square, value(p + 5) + value(25), 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = dir.write("file", r.text + failing(r.op));
    expect_run(run({std::string(harness::operation_name(r.op)), path}),
               failure_lines(static_cast<std::uint64_t>(r.failing_example)), 0);
  }
}

// The add check takes examples by the group where it can, in vector lanes: examples outside
// canonical form and lines that only the general rule reads, among many ordinary examples
// before and after them, are checked as they are alone. Each row's example stands after
// `before` random examples that hold and before as many, then a failing one.
TEST_P(LimbCheckerTest, ExamplesAmongManyAreCheckedAsAlone) {
  const mpz_class carry = mpz_class(1) << bits();
  const int last = count() - 1;
  std::mt19937_64 random(2626);
  const auto below_p = [&] {
    mpz_class v = 0;
    for (int k = 0; k < 4; ++k)
      v = (v << 64) + mpz_class(std::to_string(random()));
    return mpz_class(v % p);
  };
  const auto ordinary = [&](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) {
      const mpz_class a = below_p(), b = below_p();
      text += example(operation::add, a, b, (a + b) % p);
    }
    return text;
  };
  // A value's lines spelt otherwise: with a sign, with leading zeros past 19 digits.
  const auto spelt = [&](const mpz_class& v) {
    std::vector<std::string> lines = split_lines(value(v));
    lines[0] = "+" + lines[0];
    lines[static_cast<std::size_t>(last)] =
        std::string(20, '0') + lines[static_cast<std::size_t>(last)];
    return join_lines(lines);
  };
  const mpz_class x = below_p(), y = below_p();
  struct row {
    const char* name;
    std::string text;
    int failing_example;  // 1: the row's example, 2: the one after the ordinary ones after it
  };
  const std::vector<row> rows = {
      {"an expected result written as p where the sum is 0", value(1) + value(p - 1) + value(p), 1},
      {"an expected result of the right value with a borrowing limb",
       value(carry - 1) + value(1) + limbs({{last - 1, "2"}, {last, "-" + carry.get_str()}}), 1},
      {"a negative limb sum is masked and carries, a wrong sum",
       limbs({{last, "-1"}}) + value(0) + limbs({{last - 1, "1"}}), 1},
      {"a negative limb sum that holds",
       limbs({{last, "-1"}}) + value(0) +
           limbs({{last - 1, "1"}, {last, mpz_class(carry - 1).get_str()}}),
       2},
      {"lines spelt otherwise", spelt(x) + value(y) + spelt((x + y) % p), 2},
      {"lines spelt otherwise, a wrong sum", spelt(x) + value(y) + spelt((x + y + 1) % p), 1},
  };
  for (const int before : {0, 7, 8, 16, 40}) {
    for (const row& r : rows) {
      SCOPED_TRACE(::testing::Message() << r.name << ", after " << before);
      const auto path =
          dir.write("file", ordinary(before) + r.text + ordinary(before) + failing(operation::add));
      const int failed = r.failing_example == 1 ? before + 1 : 2 * before + 2;
      expect_run(run({"add", path}), failure_lines(static_cast<std::uint64_t>(failed)), 0);
    }
  }
}

// Nothing in a file names its operation: checked as mul2, the values of add examples are taken
// in pairs. Read as add, (x, 2x, 3x) and (7, 11, 18) hold and (1, 1, 5) fails; read as mul2, the
// pair (x, 2x) holds and (3x, 7) fails.
TEST_P(LimbCheckerTest, AddFileCheckedAsMul2IsReadInPairs) {
  const mpz_class x = (mpz_class(1) << 200) + 12345;
  const auto path =
      dir.write("file", example(operation::add, x, 2 * x, 3 * x) +
                            example(operation::add, 7, 11, 18) + failing(operation::add));
  expect_run(run({"add", path}), failure_lines(3), 0);
  expect_run(run({"mul2", path}), failure_lines(2), 0);
}

TEST_P(LimbCheckerTest, NamedProductsOfPMinus1) {
  struct row {
    operation op;
    mpz_class b, c;
  };
  const std::vector<row> rows = {{operation::mul, p - 1, 1},
                                 {operation::square, 0, 1},
                                 {operation::mul2, 0, p - 2},
                                 {operation::mul3, 0, p - 3}};
  for (const row& r : rows) {
    const std::string op(harness::operation_name(r.op));
    SCOPED_TRACE(op);
    const auto path = dir.write("file", example(r.op, p - 1, r.b, r.c) + failing(r.op));
    expect_run(run({"2", op, path}), failure_lines(2, 2), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Checkers, LimbCheckerTest, testing_support::limb_checkers(),
                         testing_support::checker_name);

}  // namespace

// End to end: fieldfile show explains one example. On the shipped -wrong files its values are
// the generator's (GMP's); on examples with limbs or values outside canonical form its computed
// result is the checker's, shown by the checker agreeing on whether the example holds, and its
// correct result is GMP's.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "limb/layouts.hpp"
#include "tests/oracle/limb_values.hpp"
#include "tests/support/fieldfile_fixture.hpp"

namespace {

using fieldfile::encoding;
using harness::operation;
using testing_support::run_program;
using testing_support::split_lines;
using testing_support::temp_dir;

using harness::operations;
using testing_support::encoding_option;
using testing_support::encodings;

// The value after "key: " on the line of that key, up to the first blank; empty when absent.
std::string value_of_key(const std::string& out, const std::string& key) {
  for (const std::string& line : split_lines(out)) {
    if (line.rfind(key + ": ", 0) == 0) {
      const std::string rest = line.substr(key.size() + 2);
      return rest.substr(0, rest.find(' '));
    }
  }
  return "";
}
std::string line_of_key(const std::string& out, const std::string& key) {
  for (const std::string& line : split_lines(out)) {
    if (line.rfind(key + ": ", 0) == 0) return line;
  }
  return "";
}

// The limbs of v in the layout of e, as the generator writes them.
std::vector<std::string> limb_texts(encoding e, const mpz_class& v) {
  return split_lines(testing_support::value_text(e, v));
}

// The verdict on two canonical values that differ, x stored from line `line` on: in a limb
// encoding "limb 8 differs, line 62" or "limbs 7, 8 differ, first at line 61", the limbs
// numbered from 0 at the value's first line; in decimal "line 12".
std::string failing_verdict(encoding e, const mpz_class& x, const mpz_class& y, std::size_t line) {
  if (e == encoding::decimal) return "verdict: fails (line " + std::to_string(line) + ")";
  const auto a = limb_texts(e, x), b = limb_texts(e, y);
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) differ.push_back(i);
  }
  std::string list;
  for (const std::size_t i : differ)
    list += (list.empty() ? "" : ", ") + std::to_string(i);
  const std::string at = std::to_string(line + differ.front());
  return "verdict: fails (" +
         (differ.size() == 1 ? "limb " + list + " differs, line " + at
                             : "limbs " + list + " differ, first at line " + at) +
         ")";
}

// The shipped -wrong files were generated with --edges, 8 examples, seeds 1 to 5 in the order of
// the operations, and example 3 wrong (its stored result the correct one plus 1, modulo p).
TEST(FieldfileShow, TheWrongExampleOfEveryShippedWrongFile) {
  for (int k = 0; k < 5; ++k) {
    const operation op = operations[k];
    const std::string name(harness::operation_name(op));
    const auto xs = fieldfile::generate(
        {.op = op, .count = 8, .seed = static_cast<std::uint64_t>(k + 1), .edges = true});
    const mpz_class correct = xs[2].c;
    const mpz_class stored = (correct + 1) % oracle::prime();
    for (const encoding e : encodings) {
      const std::string file =
          std::string(EXAMPLES_DIR) + "/" + name + "-wrong." + encoding_option(e);
      const auto result = run_program(FIELDFILE_PATH, {"show", name, file, "3"});
      EXPECT_EQ(result.status, 1) << file << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(value_of_key(result.out, "a"), xs[2].a.get_str()) << file;
      if (harness::reads_b(op)) {
        EXPECT_EQ(value_of_key(result.out, "b"), xs[2].b.get_str()) << file;
      }
      EXPECT_EQ(value_of_key(result.out, "stored"), stored.get_str()) << file;
      EXPECT_EQ(value_of_key(result.out, "computed"), correct.get_str()) << file;
      EXPECT_EQ(value_of_key(result.out, "correct"), correct.get_str()) << file;
      const int per_example = fieldfile::lines_per_value(e) * (harness::operand_count(op) + 1);
      const auto stored_line =
          static_cast<std::size_t>(3 * per_example - fieldfile::lines_per_value(e) + 1);
      EXPECT_EQ(line_of_key(result.out, "verdict"),
                failing_verdict(e, stored, correct, stored_line))
          << file;
      EXPECT_EQ(line_of_key(result.out, "example"), "example: 3 (lines " +
                                                        std::to_string(2 * per_example + 1) + "-" +
                                                        std::to_string(3 * per_example) + ")")
          << file;
    }
  }
}

// On every example of every shipped file, show's verdict is the checker's: the checker reports
// example 3 of a -wrong file and nothing else.
TEST(FieldfileShow, AgreesWithTheCheckerOnEveryShippedExample) {
  for (const operation op : operations) {
    const std::string name(harness::operation_name(op));
    for (const encoding e : encodings) {
      for (const bool wrong : {false, true}) {
        const std::string file =
            std::string(EXAMPLES_DIR) + "/" + name + (wrong ? "-wrong." : ".") + encoding_option(e);
        const auto checked = run_program(e == encoding::narrow ? NARROWCHECK_PATH
                                         : e == encoding::wide ? WIDECHECK_PATH
                                                               : REFCHECK_PATH,
                                         {name, file});
        EXPECT_EQ(checked.err, wrong ? "Example 3 failed.\n" : "") << file;
        for (int n = 1; n <= 8; ++n) {
          const auto shown = run_program(FIELDFILE_PATH, {"show", name, file, std::to_string(n)});
          EXPECT_EQ(shown.status, wrong && n == 3 ? 1 : 0) << file << " example " << n;
        }
      }
    }
  }
}

// An example outside canonical form: the limbs of a and b as written, in a layout.
struct noncanonical_row {
  const char* name;
  operation op;
  std::vector<long> a, b;  // limbs, most significant first (b unused for one-operand operations)
  const char* marked;      // the words show marks a or b with
};

template <class F>
void check_noncanonical_rows(const std::vector<noncanonical_row>& rows, encoding e,
                             const char* checker) {
  for (const noncanonical_row& r : rows) {
    const temp_dir dir;
    const std::string op(harness::operation_name(r.op));
    const bool reads_b = harness::reads_b(r.op);
    const auto lines_of = [](const std::vector<long>& limbs) {
      std::string text;
      for (const long l : limbs)
        text += std::to_string(l) + "\n";
      return text;
    };
    const std::string operands = lines_of(r.a) + (reads_b ? lines_of(r.b) : "");
    std::string zero_value;
    for (int i = 0; i < F::limb_count; ++i)
      zero_value += "0\n";
    const std::string suffix = std::string(".") + encoding_option(e);
    const auto shown = run_program(
        FIELDFILE_PATH,
        {"show", op, dir.write(std::string("first") + suffix, operands + zero_value), "1"});
    ASSERT_NE(shown.status, 2) << r.name << shown.err;

    // correct: GMP's result on the values the limbs stand for.
    oracle::limbs<F> a{}, b{};
    std::copy(r.a.begin(), r.a.end(), a.begin());
    if (reads_b) std::copy(r.b.begin(), r.b.end(), b.begin());
    const mpz_class correct = fieldfile::expected_result(
        r.op, oracle::value_of<F>(a), reads_b ? oracle::value_of<F>(b) : mpz_class(0));
    EXPECT_EQ(value_of_key(shown.out, "correct"), correct.get_str()) << r.name;
    const bool marked = line_of_key(shown.out, "a").find(r.marked) != std::string::npos ||
                        line_of_key(shown.out, "b").find(r.marked) != std::string::npos;
    EXPECT_TRUE(marked) << r.name << "\n" << shown.out;

    // computed: the limbs in brackets. Stored as c, the checker finds the example holds; with
    // the last limb one more, it finds it fails, and show says the same.
    const std::string computed = line_of_key(shown.out, "computed");
    const std::size_t open = computed.find('['), close = computed.find(']');
    ASSERT_NE(open, std::string::npos) << r.name;
    std::vector<long> c;
    std::string list = computed.substr(open + 1, close - open - 1);
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t comma = list.find(", ", at);
      c.push_back(std::stol(list.substr(at, comma - at)));
      at = comma == std::string::npos ? list.size() : comma + 2;
    }
    ASSERT_EQ(c.size(), static_cast<std::size_t>(F::limb_count)) << r.name;
    const std::string holds = dir.write("holds" + suffix, operands + lines_of(c));
    c.back() += 1;
    const std::string fails = dir.write("fails" + suffix, operands + lines_of(c));
    EXPECT_EQ(run_program(checker, {op, holds}).err, "") << r.name;
    EXPECT_EQ(run_program(checker, {op, fails}).err, "Example 1 failed.\n") << r.name;
    EXPECT_EQ(run_program(FIELDFILE_PATH, {"show", op, holds, "1"}).status, 0) << r.name;
    EXPECT_EQ(run_program(FIELDFILE_PATH, {"show", op, fails, "1"}).status, 1) << r.name;
  }
}

TEST(FieldfileShow, NoncanonicalNarrowExamplesComputeAsTheChecker) {
  const long m = (1L << 30) - 1;
  const std::vector<long> p = {65535, m, m, m, m, m, m, 1073741819, 1073740847};
  check_noncanonical_rows<limb::narrow>(
      {
          {"limb_above_width",
           operation::add,
           {0, 0, 0, 0, 0, 0, 0, 0, 1L << 30},
           {0, 0, 0, 0, 0, 0, 0, 0, 1},
           "limb 8 is 1073741824, above 1073741823 (30 bits)"},
          {"negative_limb",
           operation::mul,
           {0, 0, 0, 0, 0, 0, 0, -1, 5},
           {0, 0, 0, 0, 0, 0, 0, 0, 3},
           "limb 7 is negative (-1)"},
          {"value_p", operation::mul, p, {0, 0, 0, 0, 0, 0, 0, 0, 2}, "the value is not below p"},
          {"top_limb_above_16_bits",
           operation::square,
           {65536, 0, 0, 0, 0, 0, 0, 0, 7},
           {},
           "limb 0 is 65536, above 65535 (16 bits)"},
          {"value_p_plus_1",
           operation::mul3,
           {65535, m, m, m, m, m, m, 1073741819, 1073740848},
           {},
           "the value is not below p"},
      },
      encoding::narrow, NARROWCHECK_PATH);
}

TEST(FieldfileShow, NoncanonicalWideExamplesComputeAsTheChecker) {
  const long m = 4611686018427387903;
  const std::vector<long> p = {255, m, m, m, 4611686014132419631};
  check_noncanonical_rows<limb::wide>(
      {
          {"top_limb_above_8_bits",
           operation::add,
           {256, 0, 0, 0, 1},
           {0, 0, 0, 0, 1},
           "limb 0 is 256, above 255 (8 bits)"},
          {"negative_limb",
           operation::mul,
           {0, 0, 0, -2, 9},
           {0, 0, 0, 0, 3},
           "limb 3 is negative (-2)"},
          {"negative_low_limb", operation::square, {0, 0, 0, 1, -3}, {}, "limb 4 is negative (-3)"},
          {"value_p", operation::mul2, p, {}, "the value is not below p"},
          {"value_p_plus_5",
           operation::add,
           {255, m, m, m, 4611686014132419636},
           {0, 0, 0, 0, 0},
           "the value is not below p"},
      },
      encoding::wide, WIDECHECK_PATH);
}

TEST(FieldfileShow, NoncanonicalDecimalExamplesComputeAsRefcheck) {
  const mpz_class p = oracle::prime();
  struct row {
    operation op;
    mpz_class a, b, computed;  // computed: refcheck's truncated remainder, by hand
    const char* marked;
    bool differs;  // computed differs from the residue in 0 ... p - 1
  };
  const row rows[] = {
      {operation::add, -1, 0, -1, "(not canonical: negative)", true},
      {operation::mul, p, 5, 0, "(not canonical: not below p)", false},
      {operation::mul3, -(p + 2), 0, -6, "(not canonical: negative)", true},
  };
  for (const row& r : rows) {
    const temp_dir dir;
    const std::string op(harness::operation_name(r.op));
    const std::string operands =
        r.a.get_str() + "\n" + (harness::reads_b(r.op) ? r.b.get_str() + "\n" : "");
    const std::string file = dir.write("x.dec", operands + r.computed.get_str() + "\n");
    const auto shown = run_program(FIELDFILE_PATH, {"show", op, file, "1"});
    EXPECT_EQ(shown.status, 0) << op << shown.out;
    EXPECT_EQ(value_of_key(shown.out, "computed"), r.computed.get_str()) << op;
    EXPECT_EQ(value_of_key(shown.out, "correct"),
              fieldfile::expected_result(r.op, r.a, r.b).get_str())
        << op;
    EXPECT_NE(line_of_key(shown.out, "a").find(r.marked), std::string::npos) << shown.out;
    EXPECT_EQ(line_of_key(shown.out, "note"),
              r.differs ? "note: computed differs from correct because a is not canonical" : "")
        << shown.out;
    EXPECT_EQ(run_program(REFCHECK_PATH, {op, file}).err, "") << op;
  }
}

TEST(FieldfileShow, AnExampleTheCheckerDoesNotReach) {
  const temp_dir dir;
  const std::string shipped = std::string(EXAMPLES_DIR) + "/add.narrow";
  const auto beyond = run_program(FIELDFILE_PATH, {"show", "add", shipped, "9"});
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(beyond.err,
            "fieldfile: " + shipped +
                ": the checker does not reach example 9: end of file after example 8\n");
  EXPECT_EQ(beyond.out, "");

  const std::string partial = dir.write("partial.dec", "1\n2\n3\n4\n5\n");
  const auto cut = run_program(FIELDFILE_PATH, {"show", "add", partial, "2"});
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err, "fieldfile: " + partial +
                         ": the checker does not reach example 2: partial example at line 4\n");

  const std::string malformed = dir.write("malformed.wide", "0\n0\n0\n0\n0x\n");
  const auto bad = run_program(FIELDFILE_PATH, {"show", "mul2", malformed, "3"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "fieldfile: " + malformed +
                         ": the checker does not reach example 3: malformed line 5: base prefix "
                         "without digits\n");
}

// An N that is no example number is a usage error that quotes it, 2^64 and beyond included.
TEST(FieldfileShow, AnNThatIsNoExampleNumber) {
  const std::string file = testing_support::shipped("add.narrow");
  struct row {
    const char* n;
    const char* err;  // after "fieldfile: show: "
  };
  const row rows[] = {
      {"18446744073709551616",
       "N '18446744073709551616' is too large (at most 18446744073709551615)"},
      {"99999999999999999999999",
       "N '99999999999999999999999' is too large (at most 18446744073709551615)"},
      {"0", "N '0' is not an example number (from 1)"},
      {"x", "N 'x' is not a decimal number"},
      {"1x", "N '1x' is not a decimal number"},
      {" 3", "N ' 3' is not a decimal number"},
      {"+3", "N '+3' is not a decimal number"},
      {"", "N '' is not a decimal number"},
      {"-1", "unknown option '-1'"},
  };
  for (const row& r : rows) {
    const auto result = run_program(FIELDFILE_PATH, {"show", "add", file, r.n});
    EXPECT_EQ(result.status, 2) << r.n;
    EXPECT_EQ(result.err, testing_support::usage_lines({"show"}, std::string("show: ") + r.err))
        << r.n;
    EXPECT_EQ(result.out, "");
  }
  // The largest N is an example number, which the file does not reach.
  const auto largest = run_program(FIELDFILE_PATH, {"show", "add", file, "18446744073709551615"});
  EXPECT_EQ(largest.status, 2);
  EXPECT_EQ(largest.err, "fieldfile: " + file +
                             ": the checker does not reach example 18446744073709551615: end of "
                             "file after example 8\n");
}

}  // namespace

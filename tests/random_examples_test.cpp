// End to end: random examples made with GMP as the oracle pass, and the one made wrong is named
// once per repetition: one table over checker and operation. The limb checkers and refcheck
// have generations of their own; one generation per operation is given to all three in their
// three encodings, so that they name the same example.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fieldfile/example_files.hpp"
#include "tests/support/checker_fixtures.hpp"
#include "tests/support/run_program.hpp"

namespace harness {

// Operations in the names of failed cases: "mul" instead of its bytes.
inline void PrintTo(operation op, std::ostream* out) {
  *out << operation_name(op);
}

}  // namespace harness

namespace {

using harness::operation;
using testing_support::checker;
using testing_support::expect_run;
using testing_support::failure_lines;

enum class checkers { limb, reference, all };

struct generation_row {
  checkers given_to;
  fieldfile::generation g;  // g.wrong names the example made wrong in the second file
};

constexpr operation add = operation::add, mul = operation::mul, mul2 = operation::mul2,
                    mul3 = operation::mul3, square = operation::square;

// A random product costs about 16,400 modular additions of the limb arithmetic: the limb
// checkers' mul and square files are small.
const std::vector<generation_row> generation_rows = {
    {checkers::limb, {.op = add, .count = 2000, .seed = 11, .wrong = 1234}},
    // The add check takes eight examples at a time where it can: the wrong one first, last or
    // next to last of such a group, of the first group, of a file's last and as its last example.
    {checkers::limb, {.op = add, .count = 40, .seed = 12, .wrong = 1}},
    {checkers::limb, {.op = add, .count = 40, .seed = 12, .wrong = 8}},
    {checkers::limb, {.op = add, .count = 40, .seed = 12, .wrong = 15, .edges = true}},
    {checkers::limb, {.op = add, .count = 40, .seed = 12, .wrong = 17, .edges = true}},
    {checkers::limb, {.op = add, .count = 40, .seed = 12, .wrong = 40}},
    {checkers::limb, {.op = add, .count = 1000, .seed = 13, .wrong = 999}},
    {checkers::limb, {.op = mul, .count = 16, .seed = 7, .wrong = 13}},
    {checkers::limb, {.op = mul, .count = 16, .seed = 7, .wrong = 13, .edges = true}},
    {checkers::limb, {.op = square, .count = 16, .seed = 7, .wrong = 11}},
    {checkers::limb, {.op = square, .count = 16, .seed = 7, .wrong = 11, .edges = true}},
    {checkers::limb, {.op = mul2, .count = 500, .seed = 7, .wrong = 377}},
    {checkers::limb, {.op = mul2, .count = 500, .seed = 7, .wrong = 377, .edges = true}},
    {checkers::limb, {.op = mul3, .count = 500, .seed = 7, .wrong = 419}},
    {checkers::limb, {.op = mul3, .count = 500, .seed = 7, .wrong = 419, .edges = true}},
    {checkers::reference, {.op = add, .count = 500, .seed = 21, .wrong = 377, .edges = true}},
    {checkers::reference, {.op = mul, .count = 500, .seed = 21, .wrong = 377, .edges = true}},
    {checkers::reference, {.op = mul2, .count = 500, .seed = 21, .wrong = 377, .edges = true}},
    {checkers::reference, {.op = mul3, .count = 500, .seed = 21, .wrong = 377, .edges = true}},
    {checkers::reference, {.op = square, .count = 500, .seed = 21, .wrong = 377, .edges = true}},
    {checkers::all, {.op = add, .count = 300, .seed = 31, .wrong = 123, .edges = true}},
    {checkers::all, {.op = mul, .count = 300, .seed = 31, .wrong = 123, .edges = true}},
    {checkers::all, {.op = mul2, .count = 300, .seed = 31, .wrong = 123, .edges = true}},
    {checkers::all, {.op = mul3, .count = 300, .seed = 31, .wrong = 123, .edges = true}},
    {checkers::all, {.op = square, .count = 300, .seed = 31, .wrong = 123, .edges = true}},
};

bool given_to(checkers given, const checker& c) {
  const bool limb = c.encoding != fieldfile::encoding::decimal;
  return given == checkers::all || (given == checkers::limb) == limb;
}

class RandomExamplesTest : public ::testing::TestWithParam<std::tuple<checker, operation>> {};

TEST_P(RandomExamplesTest, PassAndTheWrongOneIsNamedOncePerRepetition) {
  const checker& c = std::get<0>(GetParam());
  const operation op = std::get<1>(GetParam());
  const std::string name(harness::operation_name(op));
  const testing_support::temp_dir dir;
  int generations = 0;
  for (const generation_row& row : generation_rows) {
    if (row.g.op != op || !given_to(row.given_to, c)) continue;
    ++generations;
    SCOPED_TRACE(::testing::Message() << row.g.count << " examples, seed " << row.g.seed
                                      << (row.g.edges ? ", edges" : ""));
    fieldfile::generation g = row.g;
    g.wrong = 0;
    const auto good = dir.write("good", testing_support::generated_text(c.encoding, g));
    const auto bad = dir.write("bad", testing_support::generated_text(c.encoding, row.g));
    const auto run = [&](const std::vector<std::string>& args) {
      return testing_support::run_program(c.path, args);
    };
    expect_run(run({name, good}), "", 0);
    // What a repetition leaves behind (reg1 keeps the last result) changes no verdict.
    expect_run(run({"2", name, good}), "", 0);
    expect_run(run({name, bad}), failure_lines(row.g.wrong), 0);
    expect_run(run({"3", name, bad}), failure_lines(row.g.wrong, 3), 0);
  }
  EXPECT_GT(generations, 0);
}

std::string case_name(const ::testing::TestParamInfo<RandomExamplesTest::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) + "_" +
         std::string(harness::operation_name(std::get<1>(info.param)));
}

INSTANTIATE_TEST_SUITE_P(Checkers, RandomExamplesTest,
                         ::testing::Combine(testing_support::all_checkers(),
                                            ::testing::ValuesIn(harness::operations)),
                         case_name);

}  // namespace

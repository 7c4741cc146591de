// End to end: narrowcheck and widecheck on generated example files.
#include <gtest/gtest.h>

#include "tests/support/run_program.hpp"
#include "tools/example_files.hpp"

namespace {

using testing_support::run_program;
using testing_support::temp_dir;

struct layout_program {
  const char* path;
  examples::encoding encoding;
};

class LimbCheckerTest : public ::testing::TestWithParam<layout_program> {};

TEST_P(LimbCheckerTest, RandomAddExamplesPassAndTheWrongOneIsNamed) {
  const temp_dir dir;
  examples::generation g{.op = examples::operation::add, .count = 2000, .seed = 11};
  const auto good = dir.write("good", examples::file_text(GetParam().encoding, g.op,
                                                           examples::generate(g)));
  g.wrong = 1234;
  const auto bad = dir.write("bad", examples::file_text(GetParam().encoding, g.op,
                                                         examples::generate(g)));

  const auto pass = run_program(GetParam().path, {"add", good});
  EXPECT_EQ(pass.status, 0);
  EXPECT_EQ(pass.err, "");
  EXPECT_EQ(pass.out, "");

  const auto fail = run_program(GetParam().path, {"3", "add", bad});
  EXPECT_EQ(fail.status, 0);
  EXPECT_EQ(fail.err, "Example 1234 failed.\nExample 1234 failed.\nExample 1234 failed.\n");
  EXPECT_EQ(fail.out, "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, LimbCheckerTest,
                         ::testing::Values(layout_program{NARROWCHECK_PATH,
                                                          examples::encoding::narrow},
                                           layout_program{WIDECHECK_PATH,
                                                          examples::encoding::wide}),
                         [](const auto& info) {
                           return info.param.encoding == examples::encoding::narrow ? "narrow"
                                                                                    : "wide";
                         });

}  // namespace

// refcheck's fixed four-limb form: plain decimal lines read in place, and the mpn arithmetic on
// values in that form, each against what the general path gives: GMP's own conversion of the
// digits and GMP's mpz functions; and the remainder modulo p of both forms against GMP's
// truncated division.
#include <fcntl.h>
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness/check_procedure.hpp"
#include "harness/example_stream.hpp"
#include "harness/operations.hpp"
#include "reference/checks.hpp"
#include "reference/integer.hpp"
#include "reference/integer_line.hpp"
#include "reference/plain_lines.hpp"
#include "tests/oracle/prime.hpp"
#include "tests/support/run_program.hpp"

namespace {

using reference::fixed_integer;
using reference::fixed_limbs;

const mpz_class two_to_256 = mpz_class(1) << 256;

mpz_class of_fixed(const fixed_integer& v) {
  mpz_class out;
  mpz_import(out.get_mpz_t(), fixed_limbs, -1, sizeof(mp_limb_t), 0, 0, v.data());
  return out;
}

fixed_integer to_fixed(const mpz_class& v) {
  fixed_integer out{};
  mpz_export(out.data(), nullptr, -1, sizeof(mp_limb_t), 0, 0, v.get_mpz_t());
  return out;
}

mpz_class of_integer(const reference::integer& v) {
  return mpz_class(v.get());
}

// Every reader of plain decimal lines that this processor runs: each reads the same tables.
std::vector<reference::plain_reader> supported_readers() {
  std::vector<reference::plain_reader> readers;
  for (const reference::plain_reader& reader : reference::plain_readers()) {
    if (reader.supported()) readers.push_back(reader);
  }
  return readers;
}

std::string random_digits(std::mt19937_64& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += static_cast<char>('0' + random() % 10);
  return text;
}

struct plain_line {
  std::string text;
  mpz_class value;
  bool in_place;  // whether the fixed form is expected: 1 to 79 digits, value below 2^256
};

plain_line digits_line(const std::string& text) {
  const mpz_class value(text, 10);
  return {text, value, text.size() <= 79 && value < two_to_256};
}

// Lines read one after the other from a file, each by read_value with every reader: its value is
// what GMP makes of its digits, and every line of 1 to 79 decimal digits below 2^256 that ends
// in a line feed in the stream's buffer is read in place.
TEST(FixedForm, PlainDecimalLinesReadInPlaceAsGmpConvertsThem) {
  std::mt19937_64 random(11);
  const mpz_class& p = oracle::prime();
  std::vector<plain_line> lines;
  std::string file;
  const auto add = [&lines, &file](const plain_line& l) {
    lines.push_back(l);
    file += l.text + "\n";
  };
  // The first line: nothing is buffered before it is read, so it goes to the general rule.
  add({"5", 5, false});
  // Every length up to 79 digits and a little beyond: at random, with a leading zero, and all
  // zeros but the last digit.
  for (std::size_t n = 1; n <= 82; ++n) {
    std::string text = random_digits(random, n);
    add(digits_line(text));
    text[0] = '0';
    add(digits_line(text));
    add(digits_line(std::string(n - 1, '0') + "9"));
  }
  // The edges of the limbs and of the fixed form.
  for (const mpz_class& v : std::vector<mpz_class>{
           mpz_class(0), mpz_class(1), (mpz_class(1) << 64) - 1, mpz_class(1) << 64,
           (mpz_class(1) << 128) - 1, mpz_class(1) << 192, p - 1, p, p + 1, two_to_256 - 1,
           two_to_256, two_to_256 + p, mpz_class(10) * two_to_256}) {
    add(digits_line(v.get_str()));
    add(digits_line(std::string("0").append(v.get_str())));
  }
  add(digits_line(std::string(79, '0')));
  add(digits_line(std::string(80, '0')));
  // Lines for the general rule, each followed by one in place again.
  const struct {
    const char* text;
    int value;
  } general[] = {{"", 0},      {"-5", -5},   {"+5", 5},    {"-0", 0},
                 {"0x1f", 31}, {"0b101", 5}, {"0o17", 15}, {"-+12", -12}};
  for (const auto& g : general) {
    add({g.text, g.value, false});
    add(digits_line("12345678901234567890"));
  }
  add({std::string("-").append(p.get_str()), -p, false});
  // A line of zeros brings the file to 20 bytes before the end of the stream's first block,
  // so that the next line crosses it and goes to the general rule; the line after it is in
  // place again, and the last one, without a line feed, goes to the general rule.
  const std::size_t block = harness::example_stream::block_size;
  ASSERT_LT(file.size() + 100, block);
  add(digits_line(std::string(block - 20 - file.size() - 1, '0')));
  const std::string crossing = std::string("9").append(random_digits(random, 39));
  add({crossing, mpz_class(crossing, 10), false});
  add(digits_line(std::string("1").append(random_digits(random, 50))));
  lines.push_back({"42", 42, false});
  file += "42";

  const testing_support::temp_dir dir;
  const std::string path = dir.write("lines", file);
  for (const reference::plain_reader& reader : supported_readers()) {
    harness::example_stream input(::open(path.c_str(), O_RDONLY));
    reference::plain_lines plain(reader);
    reference::integer_line line;
    reference::line_value value;
    for (const auto& l : lines) {
      reference::read_value(input, plain, line, value);
      ASSERT_EQ(value.is_fixed, l.in_place) << reader.name << " \"" << l.text << "\"";
      if (value.is_fixed) {
        ASSERT_EQ(of_fixed(value.fixed).get_str(), l.value.get_str())
            << reader.name << " \"" << l.text << "\"";
      }
      reference::copy_fixed_to_general(value);
      ASSERT_EQ(of_integer(value.general).get_str(), l.value.get_str())
          << reader.name << " \"" << l.text << "\"";
    }
    EXPECT_ANY_THROW(reference::read_value(input, plain, line, value)) << reader.name;
  }
}

// A file of several stream blocks, most lines plain decimal of every length from 0 to 82
// digits, a few in other spellings, read with every reader: each line gets the value GMP gives
// its digits, whatever window, batch or block it falls in.
TEST(FixedForm, EveryReaderReadsALongFileLineByLine) {
  std::mt19937_64 random(23);
  const struct {
    const char* text;
    int value;
  } others[] = {{"-5", -5}, {"0x1f", 31}, {"+7", 7}, {"-+0b11", -3}, {"0o17", 15}};
  std::vector<std::string> texts;
  std::vector<mpz_class> values;
  std::string file = "1\n";  // the first line goes to the general rule
  while (file.size() < 3 * harness::example_stream::block_size) {
    std::string text;
    mpz_class value;
    if (random() % 20 == 0) {
      const auto& o = others[random() % std::size(others)];
      text = o.text;
      value = o.value;
    } else {
      text = random_digits(random, random() % 83);
      value = text.empty() ? mpz_class(0) : mpz_class(text, 10);
    }
    file += text + "\n";
    texts.push_back(text);
    values.push_back(value);
  }
  const testing_support::temp_dir dir;
  const std::string path = dir.write("long", file);
  for (const reference::plain_reader& reader : supported_readers()) {
    harness::example_stream input(::open(path.c_str(), O_RDONLY));
    reference::plain_lines plain(reader);
    reference::integer_line line;
    reference::line_value value;
    reference::read_value(input, plain, line, value);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      reference::read_value(input, plain, line, value);
      if (value.is_fixed) {
        ASSERT_EQ(of_fixed(value.fixed).get_str(), values[i].get_str())
            << reader.name << " \"" << texts[i] << "\"";
      }
      reference::copy_fixed_to_general(value);
      ASSERT_EQ(of_integer(value.general).get_str(), values[i].get_str())
          << reader.name << " \"" << texts[i] << "\"";
    }
    EXPECT_ANY_THROW(reference::read_value(input, plain, line, value)) << reader.name;
  }
}

// A malformed line ends the check, however long the plain decimal digits it starts with.
TEST(FixedForm, MalformedLinesEndTheCheck) {
  const testing_support::temp_dir dir;
  for (const reference::plain_reader& reader : supported_readers()) {
    for (const std::string text :
         {"12a", "1 ", "5\r", "1234567890123456789012345678901234567890x", "1_000", "+-5"}) {
      harness::example_stream input(
          ::open(dir.write("line", "6\n7\n" + text + "\n8\n").c_str(), O_RDONLY));
      reference::plain_lines plain(reader);
      reference::integer_line line;
      reference::line_value value;
      reference::read_value(input, plain, line, value);  // the first line, by the general rule
      reference::read_value(input, plain, line, value);
      ASSERT_TRUE(value.is_fixed) << reader.name;
      EXPECT_ANY_THROW(reference::read_value(input, plain, line, value))
          << reader.name << " " << text;
    }
  }
}

// The remainder of every operation's exact result on operands in fixed form, from the mpn
// functions, against GMP's mpz functions on the same values.
TEST(FixedForm, ArithmeticGivesTheRemainderOfGmpsIntegers) {
  reference::start_up();
  const mpz_class& p = oracle::prime();
  std::vector<mpz_class> values = {mpz_class(0),
                                   1,
                                   2,
                                   3,
                                   (mpz_class(1) << 64) - 1,
                                   mpz_class(1) << 64,
                                   (mpz_class(1) << 192) - 1,
                                   mpz_class(1) << 192,
                                   mpz_class(1) << 255,
                                   p / 2,
                                   p / 2 + 1,
                                   p - 2,
                                   p - 1,
                                   p,
                                   p + 1,
                                   2 * p - two_to_256 + 1,
                                   two_to_256 - 1};
  gmp_randclass random(gmp_randinit_mt);
  random.seed(17);
  for (int i = 0; i < 40; ++i)
    values.push_back(random.get_z_bits(256 - i % 130));
  // The exact result of each operation, by mpz_class's own operators.
  const struct {
    harness::operation op;
    mpz_class (*exact)(const mpz_class&, const mpz_class&);
  } operations[] = {
      {harness::operation::add,
       [](const mpz_class& a, const mpz_class& b) { return mpz_class(a + b); }},
      {harness::operation::mul,
       [](const mpz_class& a, const mpz_class& b) { return mpz_class(a * b); }},
      {harness::operation::mul2,
       [](const mpz_class& a, const mpz_class&) { return mpz_class(2 * a); }},
      {harness::operation::mul3,
       [](const mpz_class& a, const mpz_class&) { return mpz_class(3 * a); }},
      {harness::operation::square,
       [](const mpz_class& a, const mpz_class&) { return mpz_class(a * a); }},
  };
  for (const auto& op : operations) {
    const std::string_view name = harness::operation_name(op.op);
    const auto fixed = reference::operations[harness::index_of(op.op)].fixed;
    for (const mpz_class& a : values) {
      for (const mpz_class& b : values) {
        reference::fixed_result x;
        x.fill(~mp_limb_t{0});  // limbs the operation does not write must not count
        const std::size_t size = fixed(to_fixed(a), to_fixed(b), x);
        ASSERT_LE(size, x.size());
        const mpz_class exact = op.exact(a, b);
        mpz_class written;
        mpz_import(written.get_mpz_t(), size, -1, sizeof(mp_limb_t), 0, 0, x.data());
        ASSERT_EQ(written.get_str(), exact.get_str())
            << name << " " << a.get_str() << ", " << b.get_str();
        fixed_integer r;
        reference::fixed_remainder_p(x, size, r);
        mpz_class expected;
        mpz_tdiv_r(expected.get_mpz_t(), exact.get_mpz_t(), p.get_mpz_t());
        ASSERT_EQ(of_fixed(r).get_str(), expected.get_str())
            << name << " " << a.get_str() << ", " << b.get_str();
      }
    }
  }
}

// v modulo 2^256, in 0 ... 2^256 - 1.
mpz_class low_256(const mpz_class& v) {
  mpz_class out;
  mpz_fdiv_r_2exp(out.get_mpz_t(), v.get_mpz_t(), 256);
  return out;
}

// The remainder modulo p that the checks take, of the fixed form's limbs and of GMP's integers of
// every size and sign, against mpz_tdiv_r: the sign of the dividend, a magnitude below p.
TEST(FixedForm, RemaindersAreGmpsTruncatedRemainders) {
  reference::start_up();
  const mpz_class& p = oracle::prime();
  const mpz_class two_to_512 = two_to_256 * two_to_256;
  const mpz_class fold = two_to_256 - p;  // 2^32 + 977
  gmp_randclass random(gmp_randinit_mt);
  random.seed(29);
  std::vector<mpz_class> values = {mpz_class(0),
                                   1,
                                   fold,
                                   p - 1,
                                   p,
                                   p + 1,
                                   (mpz_class(1) << 192) - 1,
                                   mpz_class(1) << 192,
                                   two_to_256 - 1,
                                   two_to_256,
                                   two_to_256 + 1,
                                   two_to_256 + p,
                                   fold * two_to_256,
                                   (p - 1) * (p - 1),
                                   (two_to_256 - 1) * (two_to_256 - 1),
                                   two_to_512 - 1,
                                   two_to_512,
                                   two_to_512 + 1,
                                   two_to_512 * p,
                                   two_to_512 * two_to_512 - 1};
  // Next to multiples k p, up to k near 2^256, where the carry out of the first fold is largest.
  std::vector<mpz_class> factors = {
      2,     3, fold,  mpz_class(1) << 64, mpz_class(1) << 192, mpz_class(1) << 255,
      p - 1, p, p + 1, two_to_256 - 1};
  for (int i = 0; i < 10; ++i)
    factors.push_back(random.get_z_bits(256));
  for (const mpz_class& k : factors) {
    for (const int d : {-1, 0, 1})
      values.push_back(k * p + d);
  }
  // h 2^256 + l with l such that l + h (2^32 + 977), the first fold, is t modulo 2^256: with t
  // next to 2^256 the fold of the carry passes 2^256, with t next to p it ends next to p.
  std::vector<mpz_class> highs = {1, fold, mpz_class(1) << 224, mpz_class(1) << 255,
                                  two_to_256 - 1};
  for (int i = 0; i < 10; ++i)
    highs.push_back(random.get_z_bits(256));
  const std::vector<mpz_class> landings = {
      0, 1, p - fold, p - 1, p, p + 1, two_to_256 - fold * fold, two_to_256 - 1};
  for (const mpz_class& h : highs) {
    for (const mpz_class& t : landings)
      values.push_back(h * two_to_256 + low_256(t - h * fold));
  }
  for (int bits = 1; bits <= 600; bits += 7)
    values.push_back(random.get_z_bits(bits));

  reference::integer x, r;
  for (const mpz_class& magnitude : values) {
    for (const mpz_class& v : {magnitude, mpz_class(-magnitude)}) {
      mpz_class expected;
      mpz_tdiv_r(expected.get_mpz_t(), v.get_mpz_t(), p.get_mpz_t());
      mpz_set(x.get(), v.get_mpz_t());
      reference::remainder_p(x, r);
      ASSERT_EQ(of_integer(r).get_str(), expected.get_str()) << v.get_str();
      if (v < 0 || v >= two_to_512) continue;
      // The fixed form's limbs, with every count of zero limbs on top up to the largest result;
      // the limbs past the count must not count.
      const std::size_t used = mpz_size(v.get_mpz_t());
      for (std::size_t size = used; size <= reference::fixed_result{}.size(); ++size) {
        reference::fixed_result limbs;
        limbs.fill(~mp_limb_t{0});
        std::fill_n(limbs.begin(), size, 0);
        mpz_export(limbs.data(), nullptr, -1, sizeof(mp_limb_t), 0, 0, v.get_mpz_t());
        fixed_integer fixed_r;
        reference::fixed_remainder_p(limbs, size, fixed_r);
        ASSERT_EQ(of_fixed(fixed_r).get_str(), expected.get_str()) << v.get_str() << ", " << size;
      }
    }
  }
}

}  // namespace

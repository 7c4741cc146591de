// refcheck's integer-line rule, its conversion and the memory its GMP calls are given, with
// hand-checked values and GMP's own conversion and allocation counts as the oracle.
#include <fcntl.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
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
#include "reference/working_memory.hpp"
#include "tests/support/run_program.hpp"

namespace {

using reference::integer;

std::string decimal(const integer& v) {
  std::string text(mpz_sizeinbase(v.get(), 10) + 2, '\0');
  mpz_get_str(text.data(), 10, v.get());
  text.resize(text.find('\0'));
  return text;
}

// The value of text by the integer-line rule, fed in two pieces split at split; nothing when
// the line is malformed.
std::optional<std::string> read_split(std::string_view text, std::size_t split) {
  reference::integer_line line;
  line.restart();
  if (!line.feed(text.substr(0, split)) || !line.feed(text.substr(split))) return std::nullopt;
  integer value;
  line.convert(value);
  return decimal(value);
}

struct spelling {
  std::string text;
  const char* value;  // in decimal; nullptr for a malformed line
};

TEST(IntegerLineRule, SpellingsReadAsTheirValuesOrAreMalformedWhereverTheLineIsSplit) {
  const std::vector<spelling> spellings = {
      {"", "0"},
      {"-", "0"},
      {"+", "0"},
      {"-+", "0"},
      {"-0", "0"},
      {"0", "0"},
      {"000", "0"},
      {"0x", "0"},
      {"0X", "0"},
      {"0o", "0"},
      {"0O", "0"},
      {"0b", "0"},
      {"0B", "0"},
      {"-0x", "0"},
      {"-+0b000", "0"},
      {"007", "7"},
      {"0x1F", "31"},
      {"-0x1f", "-31"},
      {"0B101", "5"},
      {"-+5", "-5"},
      {"+5", "5"},
      {"0o17", "15"},
      {"0O777", "511"},
      {"0X00ff", "255"},
      {"-+0b0011", "-3"},
      {"0xabcdefABCDEF", "188900977659375"},
      {"0x10000000000000000", "18446744073709551616"},
      {"-000123456789012345678901234567890", "-123456789012345678901234567890"},
      {reference::p_text, reference::p_text},
      {"+-5", nullptr},
      {"--5", nullptr},
      {"++5", nullptr},
      {"-+-5", nullptr},
      {"1_000", nullptr},
      {" 5", nullptr},
      {"5 ", nullptr},
      {"\t5", nullptr},
      {"5\r", nullptr},
      {"\r", nullptr},
      {"0u5", nullptr},
      {"0x1G", nullptr},
      {"0b2", nullptr},
      {"0o8", nullptr},
      {"1e3", nullptr},
      {"12a", nullptr},
      {"00x5", nullptr},
      {"0x0x5", nullptr},
      {"0x-5", nullptr},
      {"5-", nullptr},
      {"\xff", nullptr},
      {"1234567890123456789x", nullptr},
      {"12345678901234567890123456789012 ", nullptr}};
  for (const auto& [text, value] : spellings) {
    for (std::size_t split = 0; split <= text.size(); ++split) {
      const auto read = read_split(text, split);
      if (value == nullptr) {
        EXPECT_FALSE(read.has_value()) << "\"" << text << "\" split at " << split;
      } else {
        EXPECT_EQ(read, std::optional<std::string>(value))
            << "\"" << text << "\" split at " << split;
      }
    }
  }
}

// Lines of every length up to a few hundred digits and a few far longer than a block of the
// stream, in the four bases, read one after the other from a file.
TEST(IntegerLineRule, LinesOfAnyLengthReadAsGmpConvertsTheirDigits) {
  std::mt19937_64 random(5);
  const auto digits = [&random](std::size_t count, int base) {
    constexpr std::string_view symbols = "0123456789abcdefABCDEF";
    std::string text;
    while (text.size() < count) {
      const char c = symbols[random() % symbols.size()];
      const int value = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      if (value < base && (!text.empty() || value != 0)) text += c;
    }
    return text;
  };
  struct line {
    std::string text;
    std::string digits;
    int base;
    bool negative;
  };
  std::vector<line> lines;
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 300; ++n)
    lengths.push_back(n);
  for (const std::size_t n : {511, 512, 513, 4096, 65535, 65536, 65537, 200000}) {
    lengths.push_back(n);
  }
  constexpr std::string_view prefixes[] = {"", "0x", "0o", "0b"};
  constexpr int bases[] = {10, 16, 8, 2};
  for (const std::size_t n : lengths) {
    for (int k = 0; k < 4; ++k) {
      if (k != 0 && n % 7 != 0 && n < 300) continue;  // the other bases at fewer lengths
      const bool negative = n % 3 == 0;
      const std::string zeros(n % 5 == 0 ? 70000 : n % 4, '0');
      const std::string d = digits(n, bases[k]);
      lines.push_back({std::string(negative ? "-" : "") + std::string(prefixes[k]) + zeros + d, d,
                       bases[k], negative});
    }
  }
  std::string file;
  for (const auto& l : lines)
    file += l.text + "\n";

  const testing_support::temp_dir dir;
  harness::example_stream input(::open(dir.write("lines", file).c_str(), O_RDONLY));
  reference::integer_line line;
  integer value;
  integer expected;
  for (const auto& l : lines) {
    reference::read_integer(input, line, value);
    ASSERT_EQ(mpz_set_str(expected.get(), l.digits.c_str(), l.base), 0);
    if (l.negative) mpz_neg(expected.get(), expected.get());
    ASSERT_EQ(mpz_cmp(value.get(), expected.get()), 0) << l.text.size() << " characters";
  }
  EXPECT_ANY_THROW(reference::read_integer(input, line, value));

  // A character out of place ends the check, however far into a long line it stands.
  const std::string malformed = std::string(100000, '7') + "x" + std::string(100000, '7');
  harness::example_stream bad(::open(dir.write("bad", malformed).c_str(), O_RDONLY));
  EXPECT_ANY_THROW(reference::read_integer(bad, line, value));
}

// GMP's allocations, counted on their way to the functions they were meant for: what is held
// now and the most held since the last reset.
struct allocation_count {
  static inline long long held = 0;
  static inline long long most = 0;
  static inline void* (*forward_allocate)(std::size_t) = nullptr;
  static inline void* (*forward_reallocate)(void*, std::size_t, std::size_t) = nullptr;
  static inline void (*forward_release)(void*, std::size_t) = nullptr;
  static void add(long long bytes) {
    held += bytes;
    most = std::max(most, held);
  }
  static void* allocate(std::size_t n) {
    add(static_cast<long long>(n));
    return forward_allocate(n);
  }
  // The old and the new block are both held while the one replaces the other.
  static void* reallocate(void* block, std::size_t old_size, std::size_t new_size) {
    add(static_cast<long long>(new_size));
    held -= static_cast<long long>(old_size);
    return forward_reallocate(block, old_size, new_size);
  }
  static void release(void* block, std::size_t n) {
    held -= static_cast<long long>(n);
    forward_release(block, n);
  }
  // The most bytes held at once beyond what was held at the reset.
  static long long peak_since(long long start) { return most - start; }
  static long long reset() { return most = held; }
};

// GMP allocating from refcheck's reservation, its allocations counted.
class WorkingMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    reference::start_up();
    mp_get_memory_functions(&allocation_count::forward_allocate,
                            &allocation_count::forward_reallocate,
                            &allocation_count::forward_release);
    mp_set_memory_functions(allocation_count::allocate, allocation_count::reallocate,
                            allocation_count::release);
  }
  void TearDown() override {
    mp_set_memory_functions(allocation_count::forward_allocate,
                            allocation_count::forward_reallocate,
                            allocation_count::forward_release);
  }

  // What step takes: the most bytes GMP holds at once beyond what it held before, and how many
  // times the reservation had to grow inside GMP because the step had not secured enough.
  struct taken {
    long long peak;
    std::size_t unsecured;
  };
  template <class Step>
  static taken taken_by(Step&& step) {
    const long long start = allocation_count::reset();
    const std::size_t growths = reference::unsecured_growths();
    step();
    return {allocation_count::peak_since(start), reference::unsecured_growths() - growths};
  }
};

// What each GMP call of a check may allocate stays within what refcheck secures for it (leaving
// aside the slack for the blocks' headers), from values of one limb to values multiplied by
// GMP's largest algorithms, and the reservation never has to grow inside GMP; calls on small
// values into presized integers allocate nothing at all.
TEST_F(WorkingMemory, EveryCallStaysWithinTheBoundAndSmallCallsAllocateNothing) {
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 3);
  // Taken before the call, which grows the destination.
  const auto bound = [](std::size_t result_limbs, const integer& destination) {
    return static_cast<long long>(reference::working_bytes(result_limbs, destination.allocated()) -
                                  reference::working_slack_bytes);
  };
  for (const std::size_t limbs : {1, 4, 8, 9, 100, 1000, 10000, 30000, 100000}) {
    integer a, b, x, r, converted;
    for (integer* v : {&a, &b, &x, &r, &converted})
      reference::secure_presized(*v);
    mpz_urandomb(a.get(), state, limbs * GMP_NUMB_BITS);
    mpz_urandomb(b.get(), state, limbs * GMP_NUMB_BITS);
    mpz_neg(b.get(), b.get());
    const bool small = 2 * limbs <= reference::presized_limbs;

    for (const int base : {10, 16}) {
      if (base == 10 && limbs > 30000) continue;  // the decimal text alone would take seconds
      std::string text(mpz_sizeinbase(a.get(), base) + 2, '\0');
      mpz_get_str(text.data(), base, a.get());
      text.resize(text.find('\0'));
      if (base == 16) text = "0x" + text;
      reference::integer_line line;
      line.restart();
      ASSERT_TRUE(line.feed(text));
      const long long limit = bound(a.size() + 1, converted);
      const taken t = taken_by([&] { line.convert(converted); });
      ASSERT_EQ(mpz_cmp(converted.get(), a.get()), 0);
      EXPECT_LE(t.peak, limit) << limbs << " limbs, base " << base;
      EXPECT_EQ(t.unsecured, 0u) << limbs << " limbs, base " << base;
      if (small) {
        EXPECT_EQ(t.peak, 0) << limbs << " limbs, base " << base;
      }
    }

    const struct {
      harness::operation op;
      std::size_t result_limbs;
    } steps[] = {
        {harness::operation::add, limbs + 1},    {harness::operation::mul, 2 * limbs},
        {harness::operation::mul2, limbs + 1},   {harness::operation::mul3, limbs + 1},
        {harness::operation::square, 2 * limbs},
    };
    for (const auto& s : steps) {
      const std::string_view name = harness::operation_name(s.op);
      const auto step = reference::operations[harness::index_of(s.op)].exact;
      const long long product_limit = bound(s.result_limbs, x);
      const taken product = taken_by([&] { step(a, b, x); });
      EXPECT_LE(product.peak, product_limit) << name << ", " << limbs << " limbs";
      EXPECT_EQ(product.unsecured, 0u) << name << ", " << limbs << " limbs";
      const long long remainder_limit = bound(x.size(), r);
      const taken remainder = taken_by([&] { reference::remainder_p(x, r); });
      EXPECT_LE(remainder.peak, remainder_limit) << name << ", " << limbs << " limbs";
      EXPECT_EQ(remainder.unsecured, 0u) << name << ", " << limbs << " limbs";
      if (small) {
        EXPECT_EQ(product.peak, 0) << name << ", " << limbs << " limbs";
        EXPECT_EQ(remainder.peak, 0) << name << ", " << limbs << " limbs";
      }
    }
  }
  gmp_randclear(state);
}

}  // namespace

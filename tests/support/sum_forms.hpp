// The forms in which the products add the rows of their sums, for the tests and the fuzz
// targets: the portable one with one to three sums and, on x86-64, the assembly with two. Each
// adds the entries row + js[n] of each row in turn to the sums in turn, the turn going on from
// one row to the next, and turns the sums at the end, so that sums[0] takes the next pair;
// agrees_with_gmp checks rows of any form against GMP.
#pragma once

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "limb/layouts.hpp"
#include "tests/oracle/limb_values.hpp"

namespace testing_support {

template <class F>
struct sum_forms {
  using chains = limb::carry_flag_sum<F>;
  using chain = typename chains::chain;

  static chain of(const mpz_class& v) {
    return chains::to_chain(limb::packed_sum<F>::to_words(oracle::limbs_of<F>(v)));
  }

  // A form: its name, the number of its sums and how it adds rows of chain_table to them.
  struct form {
    const char* name;
    int sums;
    void (*add_rows)(chain* sums, const std::vector<std::uint8_t>& rows,
                     const std::uint16_t* offsets, int count);
  };

  template <int Sums>
  static void portable(chain* s, const std::vector<std::uint8_t>& rows,
                       const std::uint16_t* offsets, int count) {
    std::array<chain, Sums> sums;
    std::copy_n(s, Sums, sums.begin());
    for (const std::uint8_t row : rows)
      chains::template add_row<Sums>(sums, &chains::chain_table[row], offsets, count);
    std::copy_n(sums.begin(), Sums, s);
  }
#ifdef LIMB_CARRY_FLAG_ASM
  static void assembly(chain* s, const std::vector<std::uint8_t>& rows,
                       const std::uint16_t* offsets, int count) {
    std::array<chain, 2> sums = {s[0], s[1]};
    chains::add_rows_in_assembly(sums, rows.data(), static_cast<int>(rows.size()), offsets, count);
    std::copy_n(sums.begin(), 2, s);
  }
#endif

  static std::vector<form> all() {
    std::vector<form> forms = {{"portable/1", 1, portable<1>},
                               {"portable/2", 2, portable<2>},
                               {"portable/3", 3, portable<3>}};
#ifdef LIMB_CARRY_FLAG_ASM
    forms.push_back({"assembly/2", 2, assembly});
#endif
    return forms;
  }

  // Whether form f, adding the entries row + js[...] of each of rows to sums that start from
  // starts[0 ... sums - 1], leaves each sum canonical and equal to GMP's.
  static bool agrees_with_gmp(const form& f, const std::vector<mpz_class>& starts,
                              const std::vector<std::uint8_t>& rows, const std::vector<int>& js) {
    const auto count = static_cast<std::size_t>(f.sums);
    std::vector<mpz_class> expected(starts.begin(), starts.begin() + f.sums);
    std::vector<chain> sums;
    for (const mpz_class& v : expected)
      sums.push_back(of(v));
    std::vector<std::uint16_t> offsets;
    for (const int j : js)
      offsets.push_back(chains::entry_offset(j));
    std::size_t pairs = 0;
    for (const std::uint8_t row : rows) {
      for (const int j : js)
        expected[pairs++ % count] += mpz_class(1) << (row + j);
    }
    offsets.resize(offsets.size() + chains::offsets_padding);
    f.add_rows(sums.data(), rows, offsets.data(), static_cast<int>(js.size()));
    const std::size_t turn = pairs % count;
    for (std::size_t m = 0; m < count; ++m) {
      if (!chains::canonical(sums[m]) || sums[m] != of(oracle::mod_p(expected[(m + turn) % count])))
        return false;
    }
    return true;
  }

  static bool agrees_with_gmp(const form& f, const std::vector<mpz_class>& starts, int row,
                              const std::vector<int>& js) {
    return agrees_with_gmp(f, starts, std::vector<std::uint8_t>{static_cast<std::uint8_t>(row)},
                           js);
  }
};

}  // namespace testing_support

// Eight examples of the add check put where the vector lanes read them, for the tests and the
// fuzz target: the examples the lanes find wrong beside those the scalar steps find wrong.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "limb/add_lanes.hpp"
#include "limb/checks.hpp"
#include "limb/layouts.hpp"

#if defined(LIMB_ADD_LANES)

namespace testing_support {

// An example's a, b and c.
template <class F>
using add_example = std::array<typename F::reg, 3>;

// Whether the checker finds example x wrong, by the scalar steps (add_reg_reg_intp, same_limbs).
template <class F>
bool fails_by_the_rule(const add_example<F>& x) {
  typename F::reg sum = x[1];
  F::add_reg_reg_intp(x[0], sum);
  return !limb::same_limbs<F>(sum, x[2]);
}

// Bit e set for each of the eight examples that add_lanes::failing finds wrong, then the same
// by the scalar steps.
template <class F>
std::pair<unsigned, unsigned> lanes_and_rule(
    const std::array<add_example<F>, limb::add_lanes::examples>& examples) {
  // Room for the seven limbs that the lanes may read past the examples.
  std::vector<limb::limb_t> values(3 * F::limb_count * limb::add_lanes::examples + 7, 0);
  unsigned by_the_rule = 0;
  for (std::size_t e = 0; e < examples.size(); ++e) {
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t i = 0; i < std::size_t{F::limb_count}; ++i)
        values[(3 * e + k) * F::limb_count + i] = examples[e][k][i];
    if (fails_by_the_rule<F>(examples[e])) by_the_rule |= 1u << e;
  }
  return {limb::add_lanes::failing<F>(values.data()), by_the_rule};
}

}  // namespace testing_support

#endif

// Memory for GMP's work.
//
// GMP ends the process when one of its own allocations fails, and its C code cannot be left
// by an exception thrown from an allocation function: the throw would leave GMP's temporary
// blocks behind and its integers half-written. So no GMP call here is allowed to run short.
// Before a call that may allocate, secure_working_memory maps and at once unmaps as much
// address space as the call can need at most, and ends the check with std::bad_alloc when that
// mapping fails; the run loop absorbs it like any other ending. The program is single-threaded,
// so nothing takes the space between the test and the call.
//
// What a call that leaves a result of n limbs in a destination of d allocated limbs may need:
// the destination's old block and its new one while the one replaces the other (d + n), and
// GMP's scratch, which for conversion, multiplication and division stays within
// scratch_factor * n limbs (measured, about 5.3 n for conversion and 4.3 n for products at
// most); the slack covers the allocator's own overhead and GMP's temporaries on the stack.
// Calls on values within presized_limbs into an integer that has room for them allocate
// nothing and need no test.
#pragma once

#include <gmp.h>

#include <cstddef>

#include "reference/integer.hpp"

namespace reference {

inline constexpr std::size_t presized_limbs = 16;
inline constexpr std::size_t scratch_factor = 8;
inline constexpr std::size_t working_slack_bytes = std::size_t{1} << 20;

// The most limbs a GMP integer can hold (its size fields are of type int).
inline constexpr std::size_t max_integer_limbs = 0x7fffffff;

constexpr std::size_t working_bytes(std::size_t result_limbs, std::size_t destination_limbs) {
  return (destination_limbs + (1 + scratch_factor) * result_limbs) * sizeof(mp_limb_t) +
         working_slack_bytes;
}

// Maps and unmaps working_bytes(result_limbs, destination_limbs); throws std::bad_alloc when
// the mapping fails or the result is larger than a GMP integer can be.
void test_working_memory(std::size_t result_limbs, std::size_t destination_limbs);

// Makes sure GMP can be given the memory for a call that leaves a result of at most
// result_limbs limbs in destination. Throws std::bad_alloc when it cannot, or when the result
// is larger than a GMP integer can be.
inline void secure_working_memory(std::size_t result_limbs, const integer& destination) {
  if (result_limbs <= presized_limbs && result_limbs <= destination.allocated()) return;
  test_working_memory(result_limbs, destination.allocated());
}

// Gives value room for presized_limbs limbs, so that the calls on small values never allocate.
void presize(integer& value);

}  // namespace reference

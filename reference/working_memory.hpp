// Memory for GMP's work, and for the digits of integer lines: one reservation that GMP
// allocates from through its memory functions.
//
// GMP ends the process when one of its own allocations fails, and its C code cannot be left by
// an exception thrown from an allocation function. So GMP is never left short. Before a call
// that may allocate, secure_working_memory makes sure that the reservation has as much free at
// its top as the call can need at most, and grows the destination there to the size of the
// result; the call itself then only takes what was reserved. Growing the reservation is the only
// allocation that can fail, and its failure ends the check (end_check) as exhausted memory.
// A request of GMP's beyond the room secured (the constants made at start-up, or a bound that
// fell short) grows the reservation too; should that fail, the program ends as GMP would have
// ended it, with standard error written out first.
//
// The reservation is a stack of blocks in chunks. The first chunk is static storage, kept for
// the whole run: start-up and the integers of small examples need nothing from the system, in
// no repetition. A further chunk is mapped when a call needs more than the newest has free, at
// least twice the size of the newest. A block is taken at the top of the newest chunk. A block
// freed at the top of its chunk goes back at once, with every freed block beneath it; one freed
// lower down goes back when the blocks above it do. GMP frees its scratch in the reverse order
// of taking it, so a call takes from the top no more than the most it holds at once. A mapped
// chunk whose blocks have all gone back is unmapped. The integers of a check live until the
// check ends, so every repetition starts with the reservation as the first one did, and takes
// no more from the system than the first took.
//
// What a call that leaves a result of n limbs in a destination of d allocated limbs may need:
// the destination's new block when d < n, grown to at least twice d so that a destination moves
// only a few times however its values grow; and GMP's scratch, which for conversion,
// multiplication and division stays within scratch_factor * n limbs (measured, about 5.3 n for
// conversion and 4.3 n for products at most), taken in blocks of 32,512 bytes or more (smaller
// ones are on the stack), whose headers fit in what scratch_factor leaves over and the slack.
// Calls on values within presized_limbs into an integer that has room for them allocate
// nothing and need no test.
#pragma once

#include <gmp.h>

#include <algorithm>
#include <cstddef>

#include "reference/integer.hpp"

namespace reference {

inline constexpr std::size_t presized_limbs = 16;
inline constexpr std::size_t scratch_factor = 8;
inline constexpr std::size_t working_slack_bytes = 4096;

// The most limbs a GMP integer can hold (its size fields are of type int).
inline constexpr std::size_t max_integer_limbs = 0x7fffffff;

// The limbs a destination of destination_limbs is grown to when it must hold result_limbs.
constexpr std::size_t grown_limbs(std::size_t result_limbs, std::size_t destination_limbs) {
  return std::max(result_limbs, std::min(2 * destination_limbs, max_integer_limbs));
}

// The bytes a call that leaves result_limbs in a destination of destination_limbs may take.
constexpr std::size_t working_bytes(std::size_t result_limbs, std::size_t destination_limbs) {
  const std::size_t destination =
      destination_limbs < result_limbs ? grown_limbs(result_limbs, destination_limbs) : 0;
  return (destination + scratch_factor * result_limbs) * sizeof(mp_limb_t) + working_slack_bytes;
}

// Makes the reservation GMP's memory. start_up does it before it makes any integer.
void use_working_memory();

// Makes sure the reservation holds working_bytes for a call that leaves a result of at most
// result_limbs limbs in destination, and gives destination room for the result. Ends the check
// when the reservation cannot grow, or when the result is larger than a GMP integer can be.
// secure_working_memory is the call to make: it returns at once when destination is presized
// and large enough, and leaves the rest to secure_more_working_memory.
void secure_more_working_memory(std::size_t result_limbs, integer& destination);

inline void secure_working_memory(std::size_t result_limbs, integer& destination) {
  if (result_limbs <= presized_limbs && result_limbs <= destination.allocated()) return;
  secure_more_working_memory(result_limbs, destination);
}

// Gives value room for presized_limbs limbs, so that the calls on small values never allocate.
void secure_presized(integer& value);

// A block of the reservation outside GMP, for the digits of an integer line: block (of
// old_size bytes, or nullptr) resized to new_size bytes, its first bytes kept. Returns nullptr,
// with block left as it was, when the reservation cannot grow.
void* secure_working_block(void* block, std::size_t old_size, std::size_t new_size);
void free_working_block(void* block);

// How many times GMP has asked for more than was secured for it, so that the reservation had
// to grow inside a GMP call. Stays 0 while every call is secured as it should be.
std::size_t unsecured_growths();

}  // namespace reference

#include "reference/working_memory.hpp"

#include <sys/mman.h>

#include <new>

namespace reference {

void test_working_memory(std::size_t result_limbs, std::size_t destination_limbs) {
  if (result_limbs > max_integer_limbs) throw std::bad_alloc();
  const std::size_t bytes = working_bytes(result_limbs, destination_limbs);
  void* const space =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (space == MAP_FAILED) throw std::bad_alloc();
  ::munmap(space, bytes);
}

void presize(integer& value) {
  secure_working_memory(presized_limbs, value);
  mpz_realloc2(value.get(), presized_limbs * GMP_NUMB_BITS);
}

}  // namespace reference

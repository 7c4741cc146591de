#include "reference/working_memory.hpp"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#if !defined(ASAN_POISON_MEMORY_REGION)
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

#include "harness/check_procedure.hpp"
#include "harness/error_output.hpp"

namespace reference {
namespace {

constexpr std::size_t alignment = 16;

// Every block starts with its header; the bytes handed out follow it.
struct alignas(alignment) block_header {
  block_header* below;  // the block beneath it in its chunk, or nullptr
  std::uint32_t chunk;  // the index of its chunk
  bool free;
};
static_assert(sizeof(block_header) == alignment);

struct chunk {
  std::byte* base = nullptr;  // nullptr: an unused slot
  std::size_t size = 0;
  std::byte* top = nullptr;      // the first free byte
  block_header* last = nullptr;  // the topmost block, or nullptr when the chunk is empty

  std::size_t free_bytes() const { return size - static_cast<std::size_t>(top - base); }
  bool holds(const void* block) const {
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto from = reinterpret_cast<std::uintptr_t>(base);
    return base != nullptr && at >= from && at - from < size;
  }
};

// The largest request taken at all; anything larger is more than the system can give.
constexpr std::size_t largest_request = std::size_t{1} << 46;

// The bytes of a block that hands out bytes.
constexpr std::size_t block_bytes(std::size_t bytes) {
  return sizeof(block_header) + ((bytes + alignment - 1) & ~(alignment - 1));
}

constexpr std::size_t static_chunk_size = std::size_t{64} << 10;
constexpr std::size_t chunk_slots = 48;  // each chunk is at least twice the one below it
constexpr std::size_t page_size = 4096;

alignas(alignment) std::byte static_chunk[static_chunk_size];
constinit std::array<chunk, chunk_slots> chunks = {
    chunk{static_chunk, static_chunk_size, static_chunk, nullptr}};
constinit std::size_t newest = 0;
constinit std::size_t growths_inside_gmp = 0;

// Unmaps an empty chunk; the newest mapped one below it becomes the newest if it was.
void unmap(std::size_t index) {
  chunk& c = chunks[index];
  ASAN_UNPOISON_MEMORY_REGION(c.base, c.size);
  ::munmap(c.base, c.size);
  c = chunk{};
  while (chunks[newest].base == nullptr) {
    --newest;
  }
}

// Maps a chunk with at least bytes free and makes it the newest. False when the system has not
// the memory.
bool grow(std::size_t bytes) {
  if (bytes > largest_request || newest + 1 == chunk_slots) return false;
  std::size_t size = std::max(bytes, 2 * chunks[newest].size);
  size = (size + page_size - 1) & ~(page_size - 1);
  void* const space =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (space == MAP_FAILED) return false;
  auto* const base = static_cast<std::byte*>(space);
  ASAN_POISON_MEMORY_REGION(base, size);
  ++newest;
  chunks[newest] = chunk{base, size, base, nullptr};
  return true;
}

// Makes sure the newest chunk has bytes free at its top.
bool reserve(std::size_t bytes) {
  return chunks[newest].free_bytes() >= bytes || grow(bytes);
}

// Takes a block for bytes at the top of the newest chunk; nullptr when it has not the room.
void* take(std::size_t bytes) {
  chunk& c = chunks[newest];
  if (bytes > largest_request || c.free_bytes() < block_bytes(bytes)) return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(c.top, block_bytes(bytes));
  auto* const header = new (c.top) block_header{c.last, static_cast<std::uint32_t>(newest), false};
  c.last = header;
  c.top += block_bytes(bytes);
  return header + 1;
}

block_header* header_of(void* block) {
  return static_cast<block_header*>(block) - 1;
}

bool reserved(const void* block) {
  for (const chunk& c : chunks) {
    if (c.holds(block)) return true;
  }
  return false;
}

// Gives a block back, and with it every freed block beneath it that is then at the top.
void release(void* block) {
  block_header* const header = header_of(block);
  header->free = true;
  const std::size_t index = header->chunk;
  chunk& c = chunks[index];
  while (c.last != nullptr && c.last->free) {
    auto* const start = reinterpret_cast<std::byte*>(c.last);
    c.last = c.last->below;
    ASAN_POISON_MEMORY_REGION(start, static_cast<std::size_t>(c.top - start));
    c.top = start;
  }
  if (c.last == nullptr && index != 0) unmap(index);
}

// Resizes the block where it stands, when it is the topmost of its chunk and the chunk has the
// room; nullptr otherwise.
void* resize_in_place(void* block, std::size_t new_size) {
  block_header* const header = header_of(block);
  chunk& c = chunks[header->chunk];
  if (c.last != header || new_size > largest_request) return nullptr;
  auto* const start = reinterpret_cast<std::byte*>(header);
  if (block_bytes(new_size) > c.size - static_cast<std::size_t>(start - c.base)) return nullptr;
  std::byte* const end = start + block_bytes(new_size);
  if (end > c.top) {
    ASAN_UNPOISON_MEMORY_REGION(c.top, static_cast<std::size_t>(end - c.top));
  } else {
    ASAN_POISON_MEMORY_REGION(end, static_cast<std::size_t>(c.top - end));
  }
  c.top = end;
  return block;
}

// GMP's memory functions. GMP cannot be told that memory has run out: a request beyond what
// was secured grows the reservation, and when even that fails the program ends as GMP's own
// functions would end it, standard error written out first.
[[noreturn]] void out_of_memory() {
  harness::error_flush();
  std::abort();
}

void* gmp_allocate(std::size_t bytes) {
  if (void* const block = take(bytes)) return block;
  ++growths_inside_gmp;
  if (bytes > largest_request || !grow(block_bytes(bytes))) out_of_memory();
  return take(bytes);
}

// Blocks GMP allocated before the reservation became its memory came from the C library.
void gmp_free(void* block, std::size_t /*size*/) {
  if (reserved(block)) {
    release(block);
  } else {
    std::free(block);
  }
}

void* gmp_reallocate(void* block, std::size_t old_size, std::size_t new_size) {
  if (reserved(block)) {
    if (void* const same = resize_in_place(block, new_size)) return same;
  }
  void* const moved = gmp_allocate(new_size);
  std::memcpy(moved, block, std::min(old_size, new_size));
  gmp_free(block, old_size);
  return moved;
}

}  // namespace

void use_working_memory() {
  mp_set_memory_functions(gmp_allocate, gmp_reallocate, gmp_free);
}

void secure_more_working_memory(std::size_t result_limbs, integer& destination) {
  if (result_limbs > max_integer_limbs) harness::end_check();
  const std::size_t allocated = destination.allocated();
  if (!reserve(working_bytes(result_limbs, allocated))) harness::end_check();
  if (allocated < result_limbs) {
    mpz_realloc2(destination.get(), grown_limbs(result_limbs, allocated) * GMP_NUMB_BITS);
  }
}

void secure_presized(integer& value) {
  secure_working_memory(presized_limbs, value);
}

void* secure_working_block(void* block, std::size_t old_size, std::size_t new_size) {
  if (block != nullptr) {
    if (void* const same = resize_in_place(block, new_size)) return same;
  }
  if (new_size > largest_request || !reserve(block_bytes(new_size))) return nullptr;
  void* const moved = take(new_size);
  if (block != nullptr) {
    std::memcpy(moved, block, std::min(old_size, new_size));
    release(block);
  }
  return moved;
}

void free_working_block(void* block) {
  if (block != nullptr) release(block);
}

std::size_t unsecured_growths() {
  return growths_inside_gmp;
}

}  // namespace reference

// The verify build (FIELDCHECK_VERIFY, on in the sanitizer and fuzz builds): the limb arithmetic
// checks the invariants it relies on as it runs, the bounds of the packed sum's words and the
// canonical form of its results, and aborts with the broken one. Other builds compile the
// checks out: every check stands under `if constexpr (verify_build)`.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace limb {

#ifdef FIELDCHECK_VERIFY
inline constexpr bool verify_build = true;
#else
inline constexpr bool verify_build = false;
#endif

[[noreturn]] inline void verify_failed(const char* invariant) {
  std::fprintf(stderr, "limb arithmetic: broken invariant: %s\n", invariant);
  std::abort();
}

// In a constant expression a broken invariant stops the compilation.
constexpr void verify(bool holds, const char* invariant) {
  if (!holds) verify_failed(invariant);
}

}  // namespace limb

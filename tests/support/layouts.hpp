// The two limb layouts as the type list of the typed tests, each test named after its layout.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "limb/layouts.hpp"

namespace testing_support {

using layouts = ::testing::Types<limb::narrow, limb::wide>;

// Test names "narrow" and "wide" instead of 0 and 1.
struct layout_name {
  template <class F>
  static std::string GetName(int) {
    return std::is_same_v<F, limb::narrow> ? "narrow" : "wide";
  }
};

}  // namespace testing_support

// A typed test suite run once for each layout, each test named after its layout.
#define LAYOUT_TYPED_TEST_SUITE(suite) \
  TYPED_TEST_SUITE(suite, testing_support::layouts, testing_support::layout_name)

// The lines of a text as the checkers read them (split at each line feed, the last line's feed
// optional, no empty line after a final feed), and the values the integer text rule gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/text_to_int.hpp"

namespace oracle {

inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    lines.push_back(text.substr(0, feed));
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
  }
  return lines;
}

// The values of a text's lines by the integer text rule, up to the first line it refuses.
inline std::vector<std::int64_t> rule_values(std::string_view text) {
  std::vector<std::int64_t> values;
  for (const std::string_view line : lines_of(text)) {
    const std::optional<std::int64_t> value = harness::text_to_int(line);
    if (!value) break;
    values.push_back(*value);
  }
  return values;
}

}  // namespace oracle

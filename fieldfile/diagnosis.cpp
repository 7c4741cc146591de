/*
 * Counts warnings per kind and renders the kept texts, then a summary line for each kind that went
 * over the limit.
 */
#include "fieldfile/diagnosis.hpp"

namespace fieldfile {

warnings::warnings(std::vector<std::string> plurals) {
  for (auto& p : plurals)
    kinds_.push_back({std::move(p), 0});
}

std::string warnings::lines() const {
  std::string out;
  for (const std::string& w : shown_)
    out += "warning: " + w + "\n";
  for (const kind& k : kinds_) {
    // With 13 of a kind, ten were kept and this reports 3 more.
    if (k.count > shown_per_kind) {
      out +=
          "warning: and " + std::to_string(k.count - shown_per_kind) + " more " + k.plural + "\n";
    }
  }
  return out;
}

}  // namespace fieldfile

// fieldfile show [--encoding narrow|wide|dec] [--hex] OP FILE N
//
// Reads example N of FILE as the checker of its encoding reads it and explains it: the values as
// read, what the checker computes (with the checker's own arithmetic: the layout's operation
// from the limb check procedures' table, or refcheck's exact operation and truncated
// remainder), the mathematically correct result (GMP, on the values as read), and whether the
// example holds; when it fails, the line of the first limb or value the checker finds different.
#include <gmpxx.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fieldfile/command.hpp"
#include "fieldfile/diagnosis.hpp"
#include "fieldfile/example_files.hpp"
#include "fieldfile/reading.hpp"
#include "limb/checks.hpp"
#include "reference/checks.hpp"

namespace fieldfile {
namespace {

// The values of example n, as read.
struct example_catcher {
  operation op;
  // Counts from 1, as on the command line.
  std::uint64_t n;
  std::vector<std::vector<limb::limb_t>> limbs{};  // limb encodings
  std::vector<mpz_class> integers{};               // the decimal encoding

  // The decimal encoding is passed for limb files too: only the example and the index within it
  // are used here, not the line, which show_command asks for with the file's real encoding.
  bool in_example(std::uint64_t index) const {
    return place_of_value(encoding::decimal, op, index).example == n;
  }
  bool last_of_example(std::uint64_t index) const {
    // True at the value that completes example n. With three values per example and n = 2, the
    // values 3, 4 and 5 are caught and the scan stops at 5.
    return in_example(index) &&
           place_of_value(encoding::decimal, op, index).index == values_per_example(op) - 1;
  }
  template <class F>
  bool operator()(layout_tag<F>, const typename F::reg& r, std::uint64_t index) {
    // Copied out, because scan_file reads every value into the same register.
    if (in_example(index)) limbs.emplace_back(r.begin(), r.end());
    return !last_of_example(index);
  }
  bool operator()(const decimal_reader& reader, std::uint64_t index) {
    // value() needs the line's digits, so the scan must run with decimal_lines::kept_whole.
    if (in_example(index)) integers.push_back(reader.value());
    return !last_of_example(index);
  }
};

struct show_options {
  bool hex = false;
};

std::string number(const mpz_class& v, const show_options& o) {
  std::string text = v.get_str();
  // The sign goes before the 0x, so a negative value is negated first: -255 gives "-255 (-0xff)".
  if (o.hex)
    text += mpz_sgn(v.get_mpz_t()) < 0 ? " (-0x" + mpz_class(-v).get_str(16) + ")"
                                       : " (0x" + v.get_str(16) + ")";
  return text;
}

// The value of limbs as they stand, each limb weighted by its place whatever its range.
template <class F>
mpz_class value_of_limbs(const typename F::reg& r) {
  // Horner's rule from the most significant limb, which comes first. Limbs may be negative or too
  // large, so they are added, not joined as bits: with 4-bit limbs, [1, -1] would be 16 - 1 = 15.
  mpz_class v = 0;
  for (const limb::limb_t l : r) {
    v <<= F::limb_bits;
    v += mpz_class(static_cast<signed long>(l));
  }
  return v;
}

// Limbs are listed in storage order, so a limb's place in the list, from 0, is the number the
// verdict line gives when it differs.
template <class F>
std::string limb_list(const typename F::reg& r, const show_options& o) {
  std::string text = " [";
  for (int i = 0; i < F::limb_count; ++i) {
    const limb::limb_t l = r[static_cast<std::size_t>(i)];
    if (i != 0) text += ", ";
    text += std::to_string(l);
    if (o.hex) {
      // The longest text is 5 characters of " (-0x", 16 digits, the closing bracket and the
      // terminating zero: 23 in all.
      char hex[24];
      std::snprintf(hex, sizeof hex, l < 0 ? " (-0x%llx)" : " (0x%llx)",
                    static_cast<unsigned long long>(l < 0 ? -l : l));
      text += hex;
    }
  }
  return text + "]";
}

// " (not canonical: ...)", or nothing for a canonical value.
template <class F>
std::string limb_canonical_note(const typename F::reg& r) {
  // Gathers every problem limb_problems reports, separated by semicolons. An empty result also
  // tells the callers that the value is canonical.
  std::string problems;
  limb_problems<F>(r, [&](std::size_t, int, auto&& words) {
    problems += (problems.empty() ? "" : "; ") + words();
  });
  return problems.empty() ? "" : " (not canonical: " + problems + ")";
}

// Canonical means 0 to p - 1, so p itself gets a note.
std::string decimal_canonical_note(const mpz_class& v) {
  if (v < 0) return " (not canonical: negative)";
  if (v >= mpz_class(reference::p.get())) return " (not canonical: not below p)";
  return "";
}

// text ends with the verdict line; holds carries the same verdict to the exit status.
struct explained {
  std::string text;
  bool holds;
};

// The correct: line and, when it differs from the computed result, why.
std::string correct_lines(operation op, const mpz_class& a, const mpz_class& b,
                          const mpz_class& computed, const std::vector<std::string>& noncanonical,
                          const show_options& o) {
  // Compared as integers, not limb by limb: a result with the right value in unusual limbs gets no
  // note here, though the verdict may still be that the example fails.
  const mpz_class correct = fieldfile::expected_result(op, a, b);
  std::string text = "correct: " + number(correct, o) + "\n";
  if (correct != computed) {
    // Only operands are named, never the stored result, which has no part in the computation.
    // Names a and b would give "because a and b are not canonical".
    std::string why;
    for (const std::string& name : noncanonical)
      why += (why.empty() ? "" : " and ") + name;
    text += why.empty() ? "note: computed differs from correct\n"
                        : "note: computed differs from correct because " + why +
                              (noncanonical.size() == 1 ? " is" : " are") + " not canonical\n";
  }
  return text;
}

// The verdict on an example that fails, where the line of the stored result that the checker
// finds different first is `line`: "fails (limb 4 differs, line 58)" or "fails (limbs 7, 8 differ,
// first at line 61)" in a limb file, limbs numbered from 0 at its first line; "fails (line 12)"
// in a decimal file.
std::string failing_verdict(const std::vector<int>& differ, std::uint64_t line) {
  if (differ.empty()) return "verdict: fails (line " + std::to_string(line) + ")\n";
  std::string limbs;
  for (const int i : differ)
    limbs += (limbs.empty() ? "" : ", ") + std::to_string(i);
  return "verdict: fails (limb" + std::string(differ.size() == 1 ? " " : "s ") + limbs +
         (differ.size() == 1 ? " differs, line " : " differ, first at line ") +
         std::to_string(line) + ")\n";
}

// stored_line: the first line of the stored result.
template <class F>
explained explain_limbs(operation op, const std::vector<std::vector<limb::limb_t>>& values,
                        std::uint64_t stored_line, const show_options& o) {
  F::start_up();
  const auto& operation = limb::operations<F>[harness::index_of(op)];
  std::vector<typename F::reg> read(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::copy(values[k].begin(), values[k].end(), read[k].begin());
  }
  // The check procedure's steps: a in reg0, b in reg1, c in reg2, the operation on (reg0, reg1).
  F::reg0 = read.front();
  if (harness::reads_b(op)) F::reg1 = read[1];
  F::reg2 = read.back();
  operation.run(F::reg0, F::reg1);

  std::string text;
  std::vector<std::string> noncanonical;
  for (std::size_t k = 0; k < read.size(); ++k) {
    const bool stored = k + 1 == read.size();
    const std::string name(value_name(op, static_cast<int>(k)));
    const std::string note = limb_canonical_note<F>(read[k]);
    if (!stored && !note.empty()) noncanonical.push_back(name);
    text += (stored ? "stored" : name) + ": " + number(value_of_limbs<F>(read[k]), o) +
            limb_list<F>(read[k], o) + note + "\n";
  }
  const mpz_class computed = value_of_limbs<F>(F::reg1);
  text += "computed: " + number(computed, o) + limb_list<F>(F::reg1, o) +
          limb_canonical_note<F>(F::reg1) + "\n";
  const mpz_class b = harness::reads_b(op) ? value_of_limbs<F>(read[1]) : mpz_class(0);
  text += correct_lines(op, value_of_limbs<F>(read[0]), b, computed, noncanonical, o);

  std::vector<int> differ;
  for (int i = 0; i < F::limb_count; ++i) {
    if (F::reg1[static_cast<std::size_t>(i)] != F::reg2[static_cast<std::size_t>(i)]) {
      differ.push_back(i);
    }
  }
  if (differ.empty()) return {text + "verdict: holds\n", true};
  return {text + failing_verdict(differ, stored_line + static_cast<std::uint64_t>(differ[0])),
          false};
}

explained explain_decimal(operation op, const std::vector<mpz_class>& values,
                          std::uint64_t stored_line, const show_options& o) {
  // refcheck's procedure: the exact sum or product, then its truncated remainder modulo p.
  reference::integer a, b, x, r;
  mpz_set(a.get(), values.front().get_mpz_t());
  if (harness::reads_b(op)) mpz_set(b.get(), values[1].get_mpz_t());
  refcheck_result(op, a, b, x, r);
  const mpz_class computed(r.get());

  std::string text;
  std::vector<std::string> noncanonical;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const bool stored = k + 1 == values.size();
    const std::string name(value_name(op, static_cast<int>(k)));
    const std::string note = decimal_canonical_note(values[k]);
    if (!stored && !note.empty()) noncanonical.push_back(name);
    text += (stored ? "stored" : name) + ": " + number(values[k], o) + note + "\n";
  }
  text += "computed: " + number(computed, o) + "\n";
  const mpz_class b_value = harness::reads_b(op) ? values[1] : mpz_class(0);
  text += correct_lines(op, values.front(), b_value, computed, noncanonical, o);
  const bool holds = computed == values.back();
  return {text + (holds ? "verdict: holds\n" : failing_verdict({}, stored_line)), holds};
}

}  // namespace

int show_command(const command_line& c) {
  const show_options o{c.given("hex")};
  const operation op = parse_operation(c.operand(0));
  const char* path = c.operand(1);
  const encoding e = choose_encoding(c, "encoding", path);
  const std::uint64_t n = c.number(2);
  if (n == 0) c.fault("N '" + std::string(c.operand(2)) + "' is not an example number (from 1)");

  example_catcher catcher{op, n};
  const reading_end scanned = scan_file(path, e, op, catcher, decimal_lines::kept_whole);
  if (scanned.what == reading_end::kind::read_error) throw file_error{path, scanned.error};
  if (scanned.what != reading_end::kind::not_ended) {
    std::fprintf(
        stderr, "fieldfile: %s: the checker does not reach example %llu: %s%s\n", path,
        static_cast<unsigned long long>(n), scanned.words().c_str(),
        scanned.whole() ? (" after example " + std::to_string(scanned.examples)).c_str() : "");
    return status_error;
  }

  const value_place first =
      place_of_value(e, op, (n - 1) * static_cast<std::uint64_t>(values_per_example(op)));
  const std::uint64_t last =
      first.first_line + static_cast<std::uint64_t>(lines_per_example(e, op)) - 1;
  std::string text = "example: " + std::to_string(n) + " (lines " +
                     std::to_string(first.first_line) + "-" + std::to_string(last) + ")\n";
  const std::uint64_t stored_line = last + 1 - static_cast<std::uint64_t>(lines_per_value(e));
  const explained x =
      e == encoding::narrow ? explain_limbs<limb::narrow>(op, catcher.limbs, stored_line, o)
      : e == encoding::wide ? explain_limbs<limb::wide>(op, catcher.limbs, stored_line, o)
                            : explain_decimal(op, catcher.integers, stored_line, o);
  text += x.text;
  write_out(text);
  return x.holds ? status_clean : status_found;
}

}  // namespace fieldfile

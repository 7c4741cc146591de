/*
 * Parses the command line of one subcommand from a table of its options and operands, and renders
 * the same table as its synopsis and help lines, so usage text and parsing cannot drift apart. The
 * constructor walks the arguments once, handing each option to take, which stores its value, and
 * then holds the operands against the names in the table. The lookups by option name or operand
 * index afterwards read what was stored. Numbers are parsed only when asked for, so a bad one is
 * reported then. Every usage error leaves through fault as an exception.
 */
#include "fieldfile/command.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace fieldfile {

std::string synopsis(const subcommand& s) {
  std::string text = "fieldfile " + std::string(s.name);
  for (const option& o : s.options) {
    text.append(" [--").append(o.name);
    if (!o.value.empty()) text.append(" ").append(o.value);
    text += ']';
  }
  return text.append(" ").append(s.operands);
}

std::string option_lines(const subcommand& s) {
  // The meanings start in this column, on a line of their own after a longer option.
  constexpr std::size_t meaning_column = 24;
  std::string text;
  const auto line = [&](const std::string& left, std::string_view meaning) {
    text += left;
    // Keeps at least two spaces before the meaning: a left part of 22 characters still shares its
    // line, one of 23 does not.
    if (left.size() + 2 > meaning_column) {
      text.append("\n").append(meaning_column, ' ');
    } else {
      text.append(meaning_column - left.size(), ' ');
    }
    text.append(meaning) += '\n';
  };
  for (const option& o : s.options) {
    // Both prefixes are eight characters wide, so long names line up whether or not there is a
    // letter.
    std::string left = o.letter != 0 ? std::string("  -") + o.letter + ", --" : "      --";
    left.append(o.name);
    if (!o.value.empty()) left.append("=").append(o.value);
    line(left, o.meaning);
  }
  line("  -h, --help", "show this help and exit");
  return text;
}

namespace {

// The names of the operands, one word each.
std::vector<std::string_view> words(std::string_view text, char separator = ' ') {
  std::vector<std::string_view> list;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find(separator, at), text.size());
    if (end > at) list.push_back(text.substr(at, end - at));
    // Steps past the separator; after the last word this is text.size() + 1, which ends the loop.
    at = end + 1;
  }
  return list;
}

// The values an option takes, when its value lists them ("narrow|wide|dec"); none when it
// names what the subcommand reads in it ("N", "K|all").
std::vector<std::string_view> choices(const option& o) {
  std::vector<std::string_view> list = words(o.value, '|');
  for (const std::string_view word : list) {
    // One word that is not all lowercase letters makes the whole value free-form: "K|all" gives no
    // list because of its K.
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos) return {};
  }
  return list;
}

std::string joined(const std::vector<std::string_view>& list) {
  std::string text;
  for (const std::string_view word : list)
    text.append(text.empty() ? "" : ", ").append(word);
  return text;
}

constexpr std::string_view more_operands = "...";

}  // namespace

// Keeps a pointer to s, which must therefore outlive this object.
command_line::command_line(const subcommand& s, std::span<const char* const> args) : command_(&s) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      operands_.push_back(args[i]);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      // One letter after another, until one that takes a value: the rest of the argument, or
      // the next argument.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string given_as = std::string("-") + arg[k];
        if (arg[k] == 'h') {
          help_ = true;
          continue;
        }
        const auto known = std::find_if(s.options.begin(), s.options.end(),
                                        [&](const option& o) { return o.letter == arg[k]; });
        if (known == s.options.end()) fault("unknown option '" + given_as + "'");
        // With -qj4, q takes no value and the loop goes on to j, which gets "4"; with -j last in
        // its argument, null tells take to use the next one.
        take(*known, given_as, k + 1 < arg.size() ? args[i] + k + 1 : nullptr, args, i);
        if (!known->value.empty()) break;
      }
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name =
        arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
    if (name == "help" && equals == std::string_view::npos) {
      help_ = true;
      continue;
    }
    const auto known = std::find_if(s.options.begin(), s.options.end(),
                                    [&](const option& o) { return o.name == name; });
    const std::string given_as = "--" + std::string(name);
    if (known == s.options.end()) fault("unknown option '" + given_as + "'");
    if (known->value.empty() && equals != std::string_view::npos) {
      fault("option '" + given_as + "' takes no value");
    }
    // "--max=" passes an empty string, not null, so the next argument is not consumed as its
    // value.
    take(*known, given_as, equals == std::string_view::npos ? nullptr : args[i] + equals + 1, args,
         i);
  }
  // A request for help needs no operands, so their number is left unchecked here.
  if (help_) return;
  const std::vector<std::string_view> names = words(s.operands);
  const bool open_ended = !names.empty() && names.back().ends_with(more_operands);
  // Every name needs an operand, the open-ended last one too: "OP FILE..." with one operand
  // reports a missing FILE.
  if (operands_.size() < names.size()) {
    std::string_view missing = names[operands_.size()];
    if (missing.ends_with(more_operands)) missing.remove_suffix(more_operands.size());
    fault("missing " + std::string(missing) + " (" + std::string(s.operands) + ")");
  }
  if (operands_.size() > names.size() && !open_ended) {
    fault("extra operand '" + std::string(operands_[names.size()]) + "' (" +
          std::string(s.operands) + ")");
  }
}

void command_line::take(const option& o, std::string_view given_as, const char* value,
                        std::span<const char* const> args, std::size_t& i) {
  if (o.value.empty()) {
    options_.emplace_back(o.name, "");
    return;
  }
  if (value == nullptr) {
    if (i + 1 >= args.size()) {
      fault("option '" + std::string(given_as) + "' needs a value (" + std::string(o.value) + ")");
    }
    // Advances the constructor's own index, so the value is not read again as an argument. It is
    // taken even when it starts with a dash.
    value = args[++i];
  }
  const std::vector<std::string_view> allowed = choices(o);
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
    fault("unknown value '" + std::string(value) + "' for " + std::string(given_as) + " (" +
          joined(allowed) + ")");
  }
  options_.emplace_back(o.name, value);
}

// The last occurrence of a repeated option wins; null means it was not given.
const char* command_line::value(std::string_view name) const {
  const char* found = nullptr;
  for (const auto& [option, value] : options_) {
    if (option == name) found = value;
  }
  return found;
}

// Never returns: callers go on to use what they have just checked without a branch of their own.
void command_line::fault(const std::string& what) const {
  throw usage_error{std::string(command_->name) + ": " + what,
                    "fieldfile " + std::string(command_->name) + " --help"};
}

std::uint64_t command_line::parse_number(const char* text, std::string_view what) const {
  const std::string_view digits = text;
  const std::string quoted = std::string(what) + " '" + std::string(digits) + "'";
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    fault(quoted + " is not a decimal number");
  }
  std::uint64_t n = 0;
  for (const char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap: after 1844674407370955161 a final 5
    // still fits, a 6 does not.
    if (n > (UINT64_MAX - d) / 10) fault(quoted + " is too large (at most 18446744073709551615)");
    n = n * 10 + d;
  }
  return n;
}

std::uint64_t command_line::number(std::size_t i) const {
  const std::vector<std::string_view> names = words(command_->operands);
  // Operands past the last name belong to the open-ended one and are reported under it.
  return parse_number(operands_[i], names[std::min(i, names.size() - 1)]);
}

// The option must have been given, since value returns null otherwise and the text is read
// unconditionally.
std::uint64_t command_line::number(std::string_view option_name) const {
  return parse_number(value(option_name), "--" + std::string(option_name));
}

void write_out(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) throw write_error{errno};
}

}  // namespace fieldfile

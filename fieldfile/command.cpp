/*
 * Sorts a subcommand's arguments into options and operands in one pass of the constructor, then
 * checks the operand count against the words of the row's operand string. The accessors look up
 * what was stored, and numbers are parsed only when asked for. Every rejection goes through fault,
 * which puts the subcommand's name in front and throws. The object keeps pointers to the row and
 * the argument strings, so both must outlive it.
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

namespace {

// The names of the operands, one word each.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> list;
  for (std::size_t at = 0; at < text.size();) {
    // After the last word find gives npos; cutting it to the size makes at size + 1, which ends
    // the loop, where npos + 1 would wrap to 0 and start over.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) list.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return list;
}

}  // namespace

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
    if (!arg.starts_with("--")) fault("unknown option '" + std::string(arg) + "'");
    const std::size_t equals = arg.find('=');
    // equals counts from the start of arg, so the two dashes come off: "--to=wide" has it at 4, a
    // name of 2 characters.
    const std::string_view name =
        arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
    if (name == "help" && equals == std::string_view::npos) {
      help_ = true;
      continue;
    }
    const option* known = nullptr;
    for (const option& o : s.options) {
      if (o.name == name) known = &o;
    }
    if (known == nullptr) fault("unknown option '--" + std::string(name) + "'");
    const char* value = "";
    if (known->value.empty()) {
      if (equals != std::string_view::npos) {
        fault("option '--" + std::string(name) + "' takes no value");
      }
    } else if (equals != std::string_view::npos) {
      value = args[i] + equals + 1;
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even "--" or "--help".
      value = args[++i];
    } else {
      fault("option '--" + std::string(name) + "' needs a value (" + std::string(known->value) +
            ")");
    }
    options_.emplace_back(known->name, value);
  }
  // Help needs no operands, so the count is not checked; a bad option has still faulted above.
  if (help_) return;
  const std::vector<std::string_view> names = words(s.operands);
  if (operands_.size() < names.size()) {
    // The operands given fill the first names, so their count indexes the first one missing: one
    // operand for "OP FILE N" reports FILE.
    fault("missing " + std::string(names[operands_.size()]) + " (" + std::string(s.operands) + ")");
  }
  if (operands_.size() > names.size()) {
    fault("extra operand '" + std::string(operands_[names.size()]) + "' (" +
          std::string(s.operands) + ")");
  }
}

const char* command_line::value(std::string_view name) const {
  const char* found = nullptr;
  for (const auto& [option, value] : options_) {
    if (option == name) found = value;
  }
  return found;
}

void command_line::fault(const std::string& what) const {
  throw usage_error{std::string(command_->name) + ": " + what};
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
    // Tests n * 10 + d before it can overflow: at n = 1844674407370955161 a final 5 passes and a 6
    // is refused.
    if (n > (UINT64_MAX - d) / 10) fault(quoted + " is too large (at most 18446744073709551615)");
    n = n * 10 + d;
  }
  return n;
}

std::uint64_t command_line::number(std::size_t i) const {
  // The constructor matched operands to names one to one, so i fits both, except after --help,
  // which skips that check.
  return parse_number(operands_[i], words(command_->operands)[i]);
}

std::uint64_t command_line::number(std::string_view option_name) const {
  return parse_number(value(option_name), "--" + std::string(option_name));
}

void write_out(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) throw write_error{errno};
}

}  // namespace fieldfile

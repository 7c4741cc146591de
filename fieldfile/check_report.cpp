// fieldfile check [-e narrow|wide|dec] [-j N] [--max K|all] [--format text|json] [-q] OP FILE...
//
// Checks each FILE in turn (check.cpp) and reports on it as it is done: in text, the file's
// lines under a "==> FILE <==" line when several files are given; in JSON, one object a file on
// one line. With --quiet, no report at all. A file that cannot be opened or read is told on
// standard error, and in JSON by an object too, and the files after it are checked all the
// same. The exit status is the worst of the files': 0 when every one holds, 1 when something
// was found in one, 2 when one could not be read to its end or the command line is wrong.
#include "fieldfile/check_report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "harness/operations.hpp"

namespace fieldfile {

int checked_file::status() const {
  if (!trouble.empty() || end.what == reading_end::kind::read_error) return status_error;
  const bool holds = end.whole() && examples > 0 && failed == 0 && warnings.value_or(0) == 0;
  return holds ? status_clean : status_found;
}

std::string text_report(const checked_file& f) {
  std::string text = "encoding: " + std::string(encoding_name(f.e)) + "\n";
  text += "examples: " + std::to_string(f.examples) + "\n";
  text += "failed: " + std::to_string(f.failed) + "\n";
  text += "ends: " + f.end.words() + "\n";
  if (f.warnings) text += "warnings: " + std::to_string(*f.warnings) + "\n";
  for (const failing_example& x : f.failing) {
    text += "example " + std::to_string(x.number) + " fails (lines " +
            std::to_string(x.first_line) + "-" + std::to_string(x.last_line) + ")\n";
  }
  if (const std::uint64_t more = f.failed - f.failing.size(); more > 0) {
    text += "and " + std::to_string(more) +
            (more == 1 ? " more example fails\n" : " more examples fail\n");
  }
  return text;
}

namespace {

using json = nlohmann::ordered_json;

// One line of JSON. A byte of a name or a reason that is not UTF-8 comes out as U+FFFD, so
// that the line is valid JSON whatever the file is called.
std::string json_line(const json& object) {
  return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

json json_end(const reading_end& end) {
  json ends;
  switch (end.what) {
    case reading_end::kind::end_of_file:
      ends["why"] = "end of file";
      break;
    case reading_end::kind::partial_example:
      ends["why"] = "partial example";
      ends["line"] = end.line;
      break;
    case reading_end::kind::malformed_line:
      ends["why"] = "malformed line";
      ends["line"] = end.line;
      ends["reason"] = end.reason;
      break;
    case reading_end::kind::not_ended:
    case reading_end::kind::read_error:
      break;
  }
  return ends;
}

// What went wrong with a file that could not be read to its end; nothing for one that was.
std::optional<std::string> trouble(const checked_file& f) {
  if (!f.trouble.empty()) return f.trouble;
  if (f.end.what == reading_end::kind::read_error) return std::strerror(f.end.error);
  return std::nullopt;
}

std::string json_trouble(const std::string& file, const std::string& what) {
  return json_line({{"file", file}, {"error", what}, {"status", status_error}});
}

}  // namespace

std::string json_report(const checked_file& f) {
  if (const auto what = trouble(f)) return json_trouble(f.file, *what);
  json failing = json::array();
  for (const failing_example& x : f.failing)
    failing.push_back({{"example", x.number}, {"lines", {x.first_line, x.last_line}}});
  json object = {{"file", f.file},
                 {"encoding", encoding_name(f.e)},
                 {"operation", harness::operation_name(f.op)},
                 {"examples", f.examples},
                 {"failed", f.failed},
                 {"ends", json_end(f.end)}};
  if (f.warnings) object["warnings"] = *f.warnings;
  object["failing"] = std::move(failing);
  object["unlisted"] = f.failed - f.failing.size();
  object["status"] = f.status();
  return json_line(object);
}

namespace {

enum class report_form { text, json, none };

struct command_options {
  check_options each;
  report_form form = report_form::text;
};

command_options parse_options(const command_line& c) {
  command_options o;
  if (const char* jobs = c.value("jobs")) {
    const std::uint64_t n = c.number("jobs");
    if (n == 0 || n > UINT32_MAX) {
      c.fault("--jobs '" + std::string(jobs) + "' is not a number of processes (1 to " +
              std::to_string(UINT32_MAX) + ")");
    }
    o.each.jobs = static_cast<unsigned>(n);
  }
  if (const char* most = c.value("max")) {
    o.each.most_listed = std::string_view(most) == "all" ? UINT64_MAX : c.number("max");
  }
  if (const char* form = c.value("format"); form != nullptr && std::string_view(form) == "json") {
    o.form = report_form::json;
  }
  if (c.given("quiet")) o.form = report_form::none;
  o.each.strict = c.given("strict");
  o.each.op = parse_operation(c.operand(0));
  return o;
}

// Writes what is known by now, so that a report is never held back behind a later file, nor
// mixed on a terminal with the messages of standard error.
void write_now(std::string_view text) {
  write_out(text);
  if (std::fflush(stdout) != 0) throw write_error{errno};
}

// A file's name in its "==> FILE <==" line: "-" is standard input.
std::string shown_name(std::string_view path) {
  return path == "-" ? "standard input" : std::string(path);
}

}  // namespace

int check_command(const command_line& c) {
  const command_options o = parse_options(c);
  const std::size_t count = c.operand_count() - 1;
  // The encodings first, so that a file named for none is a usage error before any is checked;
  // a file that cannot be looked at is told in its turn.
  std::vector<encoding> encodings(count);
  std::vector<int> errors(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    try {
      encodings[k] = choose_encoding(c, "encoding", c.operand(k + 1));
    } catch (const file_error& e) {
      errors[k] = e.error;
    }
  }

  int worst = status_clean;
  bool first = true;
  for (std::size_t k = 0; k < count; ++k) {
    check_options each = o.each;
    each.path = c.operand(k + 1);
    checked_file f;
    try {
      if (errors[k] == 0) f = check_file(each, encodings[k]);
    } catch (const file_error& e) {
      // What check cannot do for any file (a pipe, a process) ends it.
      if (e.path != each.path) throw;
      errors[k] = e.error;
    }
    const std::optional<std::string> what =
        errors[k] != 0 ? std::optional<std::string>(std::strerror(errors[k])) : trouble(f);
    if (what) std::fprintf(stderr, "fieldfile: %s: %s\n", each.path, what->c_str());
    worst = std::max(worst, what ? status_error : f.status());

    switch (o.form) {
      case report_form::text:
        if (what) break;
        if (count > 1) write_now((first ? "==> " : "\n==> ") + shown_name(each.path) + " <==\n");
        write_now(text_report(f));
        first = false;
        break;
      case report_form::json:
        write_now(what ? json_trouble(each.path, *what) : json_report(f));
        break;
      case report_form::none:
        break;
    }
  }
  return worst;
}

}  // namespace fieldfile

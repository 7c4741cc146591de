// The five operations of the example files: the one table of their names and operand counts,
// in the order the run loop tries the names. Every other table of operations (the check
// procedures of a program, a program's arithmetic) is indexed by `operation` and holds its rows
// in this order; in_table_order checks a table's rows against it at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace harness {

enum class operation : unsigned char { add, mul, mul2, mul3, square };

struct operation_row {
  operation op;
  // As on the command line.
  std::string_view name;
  // Operand values of an example, before its result: a and b, or a alone.
  int operand_count;
};

inline constexpr std::array<operation_row, 5> operation_table = {{
    {operation::add, "add", 2},
    {operation::mul, "mul", 2},
    {operation::mul2, "mul2", 1},
    {operation::mul3, "mul3", 1},
    {operation::square, "square", 1},
}};

inline constexpr std::size_t operation_count = operation_table.size();

// A table with one entry per operation, indexed by index_of.
template <class T>
using per_operation = std::array<T, operation_count>;

constexpr std::size_t index_of(operation op) {
  return static_cast<std::size_t>(op);
}

// True when row k of the table is that of operation k, for a table whose rows name their
// operation in a member `op`.
template <class Table>
constexpr bool in_table_order(const Table& rows) {
  if (rows.size() != operation_count) return false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (index_of(rows[k].op) != k) return false;
  }
  return true;
}
static_assert(in_table_order(operation_table));

// Every operation, in table order.
inline constexpr per_operation<operation> operations = [] {
  per_operation<operation> all{};
  for (std::size_t k = 0; k < operation_count; ++k)
    all[k] = operation_table[k].op;
  return all;
}();

// The table of make(op) for every operation op, in table order, op given as a constant
// (std::integral_constant) so that make can instantiate a template with it: a dispatch table of
// one instance per operation.
template <class T, class Make>
constexpr per_operation<T> table_of(Make make) {
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    return per_operation<T>{make(std::integral_constant<operation, operations[K]>())...};
  }
  (std::make_index_sequence<operation_count>());
}

constexpr std::string_view operation_name(operation op) {
  return operation_table[index_of(op)].name;
}
constexpr int operand_count(operation op) {
  return operation_table[index_of(op)].operand_count;
}
// Whether an example holds a second operand b.
constexpr bool reads_b(operation op) {
  return operand_count(op) == 2;
}

// The operation of a name; none for any other text.
constexpr std::optional<operation> find_operation(std::string_view name) {
  for (const operation_row& row : operation_table) {
    if (row.name == name) return row.op;
  }
  return std::nullopt;
}

}  // namespace harness

// The module's methods as its class record lists them. Tests take the names
// and declared lengths from here, so that the method table stays the one list
// of methods; a test that keeps knowledge per method holds it in a table keyed
// by name and checks that table against this list with rows_match().
#pragma once

#include <cstddef>
#include <string>

#include "module/class_record.hpp"

namespace method_list {

inline size_t count() { return commonClass.method_table_size / sizeof(JSCFunctionListEntry); }
inline const char *name(size_t i) { return commonClass.method_table[i].name; }
inline int length(size_t i) { return commonClass.method_table[i].u.func.length; }

// The module's index of a method, or count() when it has none of that name.
inline size_t index_of(const std::string &method) {
  size_t i = 0;
  while (i < count() && method != name(i)) i++;
  return i;
}

// How the names of a table keyed by method name differ from the module's
// methods: each method it has no row for, each row the module has no method
// for and each name given twice; empty when they match. name_of(row) gives a
// row's method name.
template <typename Rows, typename NameOf>
std::string rows_match(const Rows &rows, NameOf name_of) {
  std::string problems;
  for (size_t i = 0; i < count(); i++) {
    size_t n = 0;
    for (const auto &row : rows) n += std::string(name_of(row)) == name(i);
    if (n != 1) problems += std::string(n ? " two rows for " : " no row for ") + name(i) + ";";
  }
  for (const auto &row : rows)
    if (index_of(name_of(row)) == count())
      problems += std::string(" a row for ") + name_of(row) + ", which the module lacks;";
  return problems;
}

}  // namespace method_list

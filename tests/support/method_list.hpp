// The module's methods as src/methods/methods.def lists them, the list the
// class record's method table is expanded from. Tests take the names,
// lengths, argument and result kinds and device operations from here, so that
// the list stays the one list of methods; a test that keeps knowledge per
// method that the list cannot give holds it in a table keyed by name and
// checks that table against this list with rows_known().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace method_list {

struct Method {
  const char *name;
  int length;
  const char *args;        // one letter per converted argument: S, I, B, A
  const char *results;     // kinds of result, '|'-separated
  const char *device_ops;  // device operations called, space-separated
};

inline constexpr Method kMethods[] = {
#define CC_METHOD(name, length, handler, magic, args, results, device_ops) \
  {#name, length, args, results, device_ops},
#include "methods/methods.def"
#undef CC_METHOD
};

inline constexpr size_t count() { return sizeof kMethods / sizeof kMethods[0]; }
inline const char *name(size_t i) { return kMethods[i].name; }
inline int length(size_t i) { return kMethods[i].length; }

// The list's index of a method, or count() when it has none of that name.
inline size_t index_of(const std::string &method) {
  size_t i = 0;
  while (i < count() && method != name(i)) i++;
  return i;
}

// A method's id: the 32-bit FNV-1a hash of its name, xor-folded to 16 bits.
// It does not change when methods are added or reordered, so fuzz inputs name
// methods by it (tests/fuzz/make_corpus.py computes the same).
inline constexpr uint16_t id_of(const char *name) {
  uint32_t h = 2166136261u;
  for (const char *p = name; *p; p++) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  return static_cast<uint16_t>((h >> 16) ^ (h & 0xffffu));
}
inline uint16_t id(size_t i) { return id_of(name(i)); }

// The method an id names: the one whose id it is, else the id modulo the
// count (so that every value reaches some method).
inline size_t index_for_id(uint32_t id_value) {
  for (size_t i = 0; i < count(); i++)
    if (id(i) == id_value) return i;
  return id_value % count();
}

// The methods that share an id with an earlier one; empty when none do.
inline std::string shared_ids() {
  std::string problems;
  for (size_t i = 0; i < count(); i++)
    for (size_t j = 0; j < i; j++)
      if (id(i) == id(j))
        problems += std::string(" ") + name(j) + " and " + name(i) + " share an id;";
  return problems;
}

// How the names of a table keyed by method name fall outside the list: each
// row for a method the list lacks and each name given twice; empty when none
// do. name_of(row) gives a row's method name.
template <typename Rows, typename NameOf>
std::string rows_known(const Rows &rows, NameOf name_of) {
  std::string problems;
  for (const auto &row : rows) {
    const std::string row_name = name_of(row);
    if (index_of(row_name) == count())
      problems += " a row for " + row_name + ", which the module lacks;";
  }
  for (size_t i = 0; i < count(); i++) {
    size_t n = 0;
    for (const auto &row : rows) n += std::string(name_of(row)) == name(i);
    if (n > 1) problems += std::string(" two rows for ") + name(i) + ";";
  }
  return problems;
}

}  // namespace method_list

// The result checker of methods_fuzz: one row per method of the module's
// table, with what the fuzzer knows of it (what its result must be, given the
// fake device's answers; which arguments are measured; whether it writes a
// file) and the report of a violation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/quickjs_api.hpp"

namespace fuzz {

// Reports a broken expectation of a method (or "<runtime>", "<input>"...)
// and aborts, leaving no temporary directory behind.
[[noreturn]] void violation(const char *method, const char *what);

// The one file the module writes itself (base64_2binfile) is g_out_path in
// the private directory g_tmp_dir.
extern std::string g_tmp_dir;
extern std::string g_out_path;
// The file at g_out_path before the current call: the calls of one input
// share it, so that a later call replaces what an earlier one wrote.
extern bool g_out_existed;
extern std::vector<uint8_t> g_out_before;
// Reads the file at g_out_path; false when there is none.
bool read_out_file(std::vector<uint8_t> &content);
void remove_tmp_dir();

// The bytes the ArrayBuffer arguments of a call hold when it starts, if no
// script changes any buffer during the call (-1: not known).
struct Measured {
  int64_t data = -1;
  int64_t key = -1;
};

// A normal result of a call and what it is checked against.
struct Call {
  JSContext *ctx;
  const char *method;
  JSValueConst result;
  Measured measured;
};

// What a row says of its method, besides its check.
enum Uses : uint8_t {
  kDeviceAnswers = 1,  // checked only when the scripted device alone answered the call
  kMeasuresData = 2,   // the bytes of the first argument are measured before the call
  kMeasuresKey = 4,    // ... and those of the second
  kWritesFile = 8,     // writes the file its first argument names: only ever g_out_path
};

struct MethodRow {
  const char *name;
  void (*check)(const Call &call, const char *op);
  const char *op;  // the device operation whose answer the check reads
  uint8_t uses;
};

// The row of a method, or nullptr.
const MethodRow *row_of(const char *name);
// How the rows differ from the module's methods; empty when they match.
std::string rows_match_module();
// Checks a call's normal result; device_alone: the scripted device answered
// it, and no method was called back during it.
void check_result(const MethodRow &row, const Call &call, bool device_alone);

}  // namespace fuzz

// The result checker of methods_fuzz: one row per method of the method list,
// with what the fuzzer knows of it (what its result must be, given the fake
// device's answers; which arguments are measured; whether it writes a file)
// and the report of a violation. The rows come from the list's entries (the
// device operations a method calls, its kinds of argument and result) and
// from the checks result_check.cpp keeps per device operation, and per method
// only where the list cannot tell.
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
  std::string op;  // the answer the check reads: the device operation called last
  uint8_t uses;
};

// The row of a method, or nullptr when it has none (or no check applies).
const MethodRow *row_of(const char *name);
// Methods no check applies to, and checks kept for methods or device
// operations the method list lacks; empty when there are none.
std::string rows_match_module();
// Checks a call's normal result; device_alone: the scripted device answered
// it, and no method was called back during it.
void check_result(const MethodRow &row, const Call &call, bool device_alone);

}  // namespace fuzz

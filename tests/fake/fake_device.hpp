// Scriptable test double for the device operations of qelt_device.h.
//
// A test sets a handler per operation (unset handlers give the default
// answer noted below) and reads the call log, which holds copies of what
// each operation was given. reset() clears both; the test fixture calls it
// before every test. Buffers that an operation returns as new must come from
// malloc, as the module frees them with free(): use new_text / new_bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <vector>

#include "commonclass/qelt_device.h"

namespace fake {

// The device operations of device/operations.def, spelt as there (the
// function's name without qelt_); the call log is keyed by them, so a
// misspelt one does not compile.
enum class Op {
#define QELT_OPERATION(name) name,
#include "operations.def"
#undef QELT_OPERATION
};
// The operation's name without qelt_, for messages.
const char *name_of(Op op);
std::ostream &operator<<(std::ostream &out, Op op);

struct Call {
  Op op;
  std::vector<std::string> texts;           // string arguments, copied
  std::vector<int64_t> ints;                // integer arguments, counts and buffer sizes
  std::vector<std::vector<uint8_t>> bytes;  // byte arguments, exactly as many as passed
};

// The handler of an operation: a function of the operation's type in the
// header, so a row of device/operations.def that the header does not declare
// does not compile.
template <typename Function>
using Handler = std::function<std::remove_pointer_t<Function>>;

struct Device {
  // Defaults: 0 for every counter, command and status; identifiers write
  // nothing and return 0; operations returning new buffers return NULL.
#define QELT_OPERATION(name) Handler<decltype(&qelt_##name)> name;
#include "operations.def"
#undef QELT_OPERATION

  std::vector<Call> calls;
};

// The one fake device of the process.
Device &device();
void reset();

// The calls made to one operation, in order.
std::vector<Call> calls_of(Op op);
// Every operation called, in order.
std::vector<Op> ops_called();

// malloc'ed copies, as the device library hands out new buffers.
char *new_text(const std::string &text);
unsigned char *new_bytes(const std::vector<uint8_t> &bytes);

}  // namespace fake

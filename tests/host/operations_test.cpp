// The one list of device operations, device/operations.def, against what
// names them elsewhere: the header's declarations and the device_ops column
// of the module's method list. (The scenario schema and the probes are
// checked in scenario_test.cpp, the fake's handlers when it compiles.)
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_util.hpp"
#include "test_util.hpp"

namespace {

// Each function the header declares has a row, and each row a declaration.
TEST(DeviceOperations, TheHeaderDeclaresEachListedOperation) {
  std::vector<std::string> declared;
  const std::string text = host_test::read_text(QELT_DEVICE_HEADER);
  const std::regex name(R"(\b(qelt_[a-z0-9_]+)\()");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator();
       ++it)
    declared.push_back((*it)[1]);
  EXPECT_EQ(host_test::differences_from_list(declared, "declaration"), "");
}

struct MethodOps {
  const char *method;
  const char *device_ops;
};

const MethodOps kMethodOps[] = {
#define CC_METHOD(name, length, handler, magic, args, results, device_ops) {#name, device_ops},
#include "methods/methods.def"
#undef CC_METHOD
};

// Every operation a method names is one of the list (a misspelt one would
// leave the method out of what is derived from the operation).
TEST(DeviceOperations, MethodsNameListedOperations) {
  const std::vector<std::string> list = host_test::operation_names();
  for (const MethodOps &m : kMethodOps) {
    std::istringstream ops(m.device_ops);
    for (std::string op; ops >> op;) {
      bool listed = false;
      for (const std::string &known : list) listed = listed || known == "qelt_" + op;
      EXPECT_TRUE(listed) << m.method << " names the device operation " << op
                          << ", which device/operations.def lacks";
    }
  }
}

}  // namespace

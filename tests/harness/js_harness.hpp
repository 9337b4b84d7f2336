// A fresh engine runtime and context per test, with the module registered
// under the name "commonClass", a global detach(buffer) that detaches an
// ArrayBuffer, and the fake device reset.
//
// Leaks fail the test: at the end the runtime must hold no objects and the
// counting allocator must have got every allocation back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "fake_device.hpp"
#include "module/engine_shim.hpp"
#include "module/quickjs_api.hpp"

class JsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Evaluates expr in a module where `c` is a commonClass instance and the
  // helpers of kPrelude are in scope. Returns JSON.stringify of the result
  // ("undefined" for undefined), or "throws: " and the exception's text.
  std::string js(const std::string &expr);
  // Runs statements in the same kind of module; fails the test, with the
  // exception's text and stack, when they throw.
  void run(const std::string &statements);
  // Runs a classic script in the test's context (globals only, no imports);
  // fails the test when it throws. Unlike a module, which the engine may
  // keep until the context is freed, a script leaves nothing behind.
  void run_script(const std::string &statements);

  // Live allocations of this test's runtime.
  size_t live_allocations() const { return counter_.live; }

  JSRuntime *rt_ = nullptr;
  JSContext *ctx_ = nullptr;

 private:
  struct Counter {
    size_t live = 0;
  };
  bool eval_module(const std::string &source, std::string *error);
  bool check_result(JSValue r, std::string *error);
  std::string take_global_json(const char *name);

  Counter counter_;
  int module_seq_ = 0;
};

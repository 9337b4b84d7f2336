// The fixture of the file writer's tests (file_write_test.cpp,
// file_write_faults_test.cpp): a file test whose file hooks are all off
// again at its end, and the write most of them make.
#pragma once

#include <cstdlib>
#include <string>

#include "file_fixture.hpp"
#include "file_hooks.hpp"

// Under user-mode emulation, which does not pass some system behaviour on.
inline bool emulated() { return std::getenv("COMMONCLASS_EMULATED") != nullptr; }

class FileWriteTest : public FileTest {
 protected:
  void TearDown() override {
    file_hooks::reset();
    FileTest::TearDown();
  }
  // Writes "new content" to path through base64_2binfile; the call's result.
  std::string write_new(const std::string &path) {
    fake::device().base64_decode = decodes("new content");
    return write_call(path);
  }
};

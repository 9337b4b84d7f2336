// Helpers of the host stand-in tests: their test data, temporary files and
// capture of the standard descriptors.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_folder.hpp"
#include "test_support.hpp"

namespace host_test {

// Hex, data and files: the support library of all native tests.
using test_support::Bytes;
using test_support::from_hex;
using test_support::pattern_bytes;
using test_support::read_file;
using test_support::read_text;
using test_support::to_hex;
using test_support::write_file;

inline std::string data_path(const std::string &name) {
  return std::string(QELT_HOST_TEST_DATA) + "/" + name;
}

// The data lines of a vector file in tests/data/host.
inline std::vector<std::string> data_lines(const std::string &name) {
  return test_support::vector_lines(data_path(name));
}

// A fresh folder removed with all it holds at the end of the test.
class TempDir : public test_support::TempFolder {
 public:
  TempDir() : TempFolder("qelt-host-test") {}
};

// Points a standard descriptor at a temporary file until finish(), which
// restores it and returns what was written.
class CapturedFd {
 public:
  explicit CapturedFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0)
      throw std::runtime_error("cannot capture descriptor");
  }
  CapturedFd(const CapturedFd &) = delete;
  CapturedFd &operator=(const CapturedFd &) = delete;
  ~CapturedFd() {
    restore();
    if (file_ != nullptr) std::fclose(file_);
  }

  std::string finish() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(nullptr);
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
    }
  }
  int fd_;
  int saved_ = -1;
  FILE *file_ = nullptr;
};

// Makes stdin a pipe that holds `text` and then ends, until destruction.
class FedStdin {
 public:
  explicit FedStdin(const std::string &text) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("pipe write failed");
    ::close(fds[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  FedStdin(const FedStdin &) = delete;
  FedStdin &operator=(const FedStdin &) = delete;
  ~FedStdin() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

}  // namespace host_test

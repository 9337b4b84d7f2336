// Helpers shared by the host stand-in tests: test data, hex, temporary
// files and capture of the standard descriptors.
#ifndef QELT_HOST_TEST_UTIL_HPP
#define QELT_HOST_TEST_UTIL_HPP

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace host_test {

using Bytes = std::vector<unsigned char>;

inline std::string data_path(const std::string &name) {
  return std::string(QELT_HOST_TEST_DATA) + "/" + name;
}

inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string &path) {
  Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

inline void write_file(const std::string &path, const Bytes &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Lines of a vector file without '#' comments, blank lines and CRs.
inline std::vector<std::string> file_lines(const std::string &path) {
  std::istringstream in(read_text(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line[0] != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

// The same for a file in tests/data/host.
inline std::vector<std::string> data_lines(const std::string &name) {
  return file_lines(data_path(name));
}

// '-' stands for no bytes in the vector files.
inline Bytes from_hex(const std::string &hex) {
  Bytes out;
  if (hex == "-") {
    return out;
  }
  if (hex.size() % 2 != 0) {
    throw std::runtime_error("odd hex length: " + hex);
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

inline std::string to_hex(const unsigned char *data, std::size_t len) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < len; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}
inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

// Deterministic bytes of every value, for large inputs.
inline Bytes pattern_bytes(std::size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto &c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 23);
  }
  return b;
}

// A fresh directory removed (with its files) at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qelt-host-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = buf.data();
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir() {
    for (const auto &f : files_) {
      ::unlink(f.c_str());
    }
    ::rmdir(path_.c_str());
  }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name, const Bytes &data) {
    std::string p = path_ + "/" + name;
    write_file(p, data);
    files_.push_back(p);
    return p;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Points a standard descriptor at a temporary file until finish(), which
// restores it and returns what was written.
class CapturedFd {
 public:
  explicit CapturedFd(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0) {
      throw std::runtime_error("cannot capture descriptor");
    }
  }
  CapturedFd(const CapturedFd &) = delete;
  CapturedFd &operator=(const CapturedFd &) = delete;
  ~CapturedFd() {
    restore();
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }

  std::string finish() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      out += static_cast<char>(c);
    }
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
    if (::pipe(fds) != 0) {
      throw std::runtime_error("pipe failed");
    }
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("pipe write failed");
    }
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

#endif  // QELT_HOST_TEST_UTIL_HPP

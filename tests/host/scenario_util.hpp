// Helpers of the scenario and trace tests: a fixture that puts a scenario
// and a trace in a temporary folder, and a probe of every operation that
// tells whether it gave its failure result.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace host_test {

// Puts a scenario and a trace in effect for one test through two environment variables, and builds
// a table of calls that report whether an operation failed as expected. The fixture keeps its
// files in one temporary folder that lives as long as the test object, and clears the variables
// around the test. use_trace has to run before trace_lines or last_trace_line, since both read the
// path it stores. all_probes works without the fixture: its closures hold their own inputs and
// mark output buffers first, so that a write on failure shows.
inline Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Each test starts and ends without a scenario or a trace.
class ScenarioFixture : public ::testing::Test {
 protected:
  // The variables belong to the whole process, so a value from the shell that started the tests
  // would otherwise reach the first test.
  void SetUp() override {
    ::unsetenv("QELT_HOST_SCENARIO");
    ::unsetenv("QELT_HOST_TRACE");
  }
  // Runs before dir_ is destroyed, so the variables are gone by the time the folder they point
  // into is removed.
  void TearDown() override {
    ::unsetenv("QELT_HOST_SCENARIO");
    ::unsetenv("QELT_HOST_TRACE");
  }

  // Writes the scenario file (again) and puts it in effect.
  std::string use_scenario(const std::string &text, const std::string &name = "scenario.json") {
    // The same name gives the same path, so a second call replaces the text; TempDir then lists
    // the path twice, and the second unlink fails without effect.
    std::string path = dir_.file(name, bytes_of(text));
    ::setenv("QELT_HOST_SCENARIO", path.c_str(), 1);
    return path;
  }

  // Starts an empty trace file and puts it in effect.
  std::string use_trace(const std::string &name = "trace.jsonl") {
    // Creating the file here lets trace_lines read an empty text when no operation has been traced
    // yet.
    trace_ = dir_.file(name, {});
    ::setenv("QELT_HOST_TRACE", trace_.c_str(), 1);
    return trace_;
  }

  // The trace's lines, each parsed; a line that is not JSON fails the test.
  std::vector<nlohmann::json> trace_lines() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_text(trace_));
    // The newline that ends the last line adds no empty entry, but an empty line in the middle
    // would be parsed and fail.
    for (std::string line; std::getline(in, line);) {
      // The last argument turns exceptions off: a broken line comes back as a discarded value.
      nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      // A fatal assertion cannot be used in a function that returns a value. The broken line stays
      // in the result, so line counts still hold, and the message is cut because commands can be
      // thousands of characters long.
      EXPECT_FALSE(j.is_discarded()) << "not a JSON line: " << line.substr(0, 200);
      out.push_back(std::move(j));
    }
    return out;
  }

  // Reads and parses the whole trace again; an empty trace gives a JSON null.
  nlohmann::json last_trace_line() const {
    std::vector<nlohmann::json> lines = trace_lines();
    return lines.empty() ? nlohmann::json() : lines.back();
  }

  TempDir dir_;
  std::string trace_;
};

// The operations' C names, in the order of device/operations.def.
inline std::vector<std::string> operation_names() {
  return {
#define QELT_OPERATION(name) "qelt_" #name,
#include "operations.def"
#undef QELT_OPERATION
  };
}

// How a table of operation names differs from device/operations.def: each
// operation it has no entry for, each entry for a name the list lacks and
// each name given twice; empty when they match. what names the entries in
// the messages ("probe", "enum value").
inline std::string differences_from_list(const std::vector<std::string> &names,
                                         const std::string &what) {
  const std::vector<std::string> list = operation_names();
  std::string problems;
  for (const std::string &op : list) {
    std::size_t n = 0;
    for (const std::string &name : names) n += name == op;
    if (n != 1) problems += (n ? " two " + what + "s for " : " no " + what + " for ") + op + ";";
  }
  for (const std::string &name : names) {
    bool listed = false;
    for (const std::string &op : list) listed = listed || op == name;
    if (!listed) problems += " " + what + " for " + name + ", which device/operations.def lacks;";
  }
  return problems;
}

// A file every file operation can read.
inline std::string readable_file() { return data_path("md5_rfc1321.txt"); }

// The PEM text as stored, not the decoded key, so its size counts the header and line breaks too.
inline Bytes rsa_key() { return read_file(data_path("rsa/rsa2048_pkcs8.pem")); }

// Each digest operation called once with small valid arguments, writing its
// digest to out, by operation name: the failure probes and the stand-in's
// output tests call them alike.
inline std::vector<std::pair<const char *, std::function<int32_t(unsigned char *)>>> digest_calls(
    const std::string &file) {
  return {
      {"qelt_md5_hash",
       [](unsigned char *out) {
         const unsigned char data[] = {'a'};
         return qelt_md5_hash(data, 1, out);
       }},
      {"qelt_md5_hash_file",
       [file](unsigned char *out) { return qelt_md5_hash_file(file.c_str(), out); }},
      {"qelt_hmac_md5_hash",
       [](unsigned char *out) { return qelt_hmac_md5_hash("m", 1, "k", 1, out); }},
      {"qelt_hmac_md5_hash_file",
       [file](unsigned char *out) {
         const unsigned char key[] = {'k'};
         return qelt_hmac_md5_hash_file(file.c_str(), key, 1, out);
       }},
  };
}

// Calls one operation with valid arguments; true when it gave its failure
// result and wrote nothing where it writes its answer.
struct Probe {
  const char *op;
  // Makes a new call with new buffers each time. False can mean a different result as well as a
  // touched output.
  std::function<bool()> failed;
};

inline std::vector<Probe> all_probes(const std::string &disk_path) {
  constexpr unsigned char kMark = 0xa5;
  auto untouched = [](const unsigned char *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != kMark) return false;
    return true;
  };
  auto counter = [](int32_t (*f)()) { return [f] { return f() == -1; }; };
  auto status = [](int32_t (*f)(const char *)) { return [f] { return f("true") == -1; }; };
  auto identifier = [untouched](int32_t (*f)(char *, uint32_t)) {
    return [f, untouched] {
      char buf[64];
      std::memset(buf, kMark, sizeof buf);
      return f(buf, sizeof buf) == -1 &&
             untouched(reinterpret_cast<unsigned char *>(buf), sizeof buf);
    };
  };
  auto ecb =
      [untouched](int32_t (*f)(const unsigned char *, const unsigned char *, unsigned char *)) {
        return [f, untouched] {
          unsigned char in[16] = {1}, key[16] = {2}, out[16];
          std::memset(out, kMark, sizeof out);
          return f(in, key, out) == -1 && untouched(out, sizeof out);
        };
      };
  auto cbc = [untouched](int32_t (*f)(unsigned char *, const unsigned char *, uint32_t,
                                      const unsigned char *, const unsigned char *)) {
    return [f, untouched] {
      unsigned char in[32] = {1}, key[16] = {2}, iv[16] = {3}, out[32];
      std::memset(out, kMark, sizeof out);
      return f(out, in, sizeof in, key, iv) == -1 && untouched(out, sizeof out);
    };
  };
  auto digest = [untouched](const std::function<int32_t(unsigned char *)> &f) {
    return [f, untouched] {
      unsigned char out[1024];
      std::memset(out, kMark, sizeof out);
      return f(out) == -1 && untouched(out, sizeof out);
    };
  };
  const std::string file = readable_file();
  std::vector<Probe> probes = {
      {"qelt_sysinfo_get_uptime", counter(qelt_sysinfo_get_uptime)},
      {"qelt_sysinfo_get_totalmem", counter(qelt_sysinfo_get_totalmem)},
      {"qelt_sysinfo_get_freemem", counter(qelt_sysinfo_get_freemem)},
      {"qelt_sysinfo_get_freecpu", counter(qelt_sysinfo_get_freecpu)},
      {"qelt_sysinfo_get_totaldisk",
       [disk_path] { return qelt_sysinfo_get_totaldisk(disk_path.c_str()) == -1; }},
      {"qelt_sysinfo_get_freedisk",
       [disk_path] { return qelt_sysinfo_get_freedisk(disk_path.c_str()) == -1; }},
      {"qelt_sysinfo_get_chip_id",
       [untouched] {
         char buf[64];
         std::memset(buf, kMark, sizeof buf);
         return qelt_sysinfo_get_chip_id(buf, sizeof buf) == -1 &&
                untouched(reinterpret_cast<unsigned char *>(buf), sizeof buf);
       }},
      {"qelt_sysinfo_get_uuid", identifier(qelt_sysinfo_get_uuid)},
      {"qelt_sysinfo_get_uuid2mac", identifier(qelt_sysinfo_get_uuid2mac)},
      {"qelt_system", status(qelt_system)},
      {"qelt_system_brief", status(qelt_system_brief)},
      {"qelt_system_blocked", status(qelt_system_blocked)},
      {"qelt_system_with_res",
       [untouched] {
         char buf[16];
         std::memset(buf, kMark, sizeof buf);
         return qelt_system_with_res("echo hi", buf, sizeof buf) == -1 &&
                untouched(reinterpret_cast<unsigned char *>(buf), sizeof buf);
       }},
      {"qelt_async_reboot", [] { return qelt_async_reboot(0) == -1; }},
      {"qelt_base64_encode",
       [] {
         char *text = qelt_base64_encode("foo", 3);
         std::free(text);
         return text == nullptr;
       }},
      {"qelt_base64_decode",
       [] {
         int32_t n = 99;
         unsigned char *bytes = qelt_base64_decode("Zm9v", 4, &n);
         std::free(bytes);
         return bytes == nullptr && n == 0;
       }},
      {"qelt_binfile_2base64",
       [file] {
         char marker = 0;
         char *text = &marker;
         int32_t n = qelt_binfile_2base64(file.c_str(), &text);
         if (n >= 0) std::free(text);
         return n == -1 && text == nullptr;
       }},
      {"qelt_calculate_bcc",
       [] {
         const unsigned char data[] = {1, 2};
         return qelt_calculate_bcc(0, data, 2) == -1;
       }},
      {"qelt_rsa_decrypt",
       [] {
         Bytes key = rsa_key();
         Bytes ct = read_file(data_path("rsa/ct_v15.bin"));
         unsigned char marker = 0;
         unsigned char *plain = &marker;
         int32_t n = qelt_rsa_decrypt(ct.data(), static_cast<int32_t>(ct.size()), key.data(),
                                      static_cast<int32_t>(key.size()), &plain);
         if (n >= 0) std::free(plain);
         return n < 0 && plain == &marker;
       }},
      {"qelt_strops_char2hexchar",
       [untouched] {
         const unsigned char data[] = {0xab};
         char out[8];
         std::memset(out, kMark, sizeof out);
         return qelt_strops_char2hexchar(data, 1, out, sizeof out) == -1 &&
                untouched(reinterpret_cast<unsigned char *>(out), sizeof out);
       }},
      {"qelt_aes128_ecb_encrypt", ecb(qelt_aes128_ecb_encrypt)},
      {"qelt_aes128_ecb_decrypt", ecb(qelt_aes128_ecb_decrypt)},
      {"qelt_aes128_cbc_encrypt_buffer", cbc(qelt_aes128_cbc_encrypt_buffer)},
      {"qelt_aes128_cbc_decrypt_buffer", cbc(qelt_aes128_cbc_decrypt_buffer)},
  };
  for (const auto &[op, call] : digest_calls(file)) probes.push_back({op, digest(call)});
  return probes;
}

}  // namespace host_test

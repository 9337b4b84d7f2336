// Faults a scenario injects into chosen calls ("fail" and "corrupt"), and
// disks that answer for every path on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commonclass/qelt_device.h"
#include "scenario_util.hpp"
#include "test_util.hpp"

namespace {

using host_test::Bytes;
using host_test::CapturedFd;
using host_test::ScenarioFixture;
using nlohmann::json;

class InjectionTest : public ScenarioFixture {
 protected:
  // The "from" of each trace line of op, in order.
  std::vector<std::string> froms_of(const std::string &op) const {
    std::vector<std::string> out;
    for (const json &line : trace_lines())
      if (line.value("op", "") == op) out.push_back(line.value("from", "?"));
    return out;
  }
};

// What one call of qelt_md5_hash gave: "ok", "fail", "corrupt" (the first
// byte flipped) or what else it was.
std::string md5_outcome() {
  const unsigned char data[] = {'a'};
  unsigned char out[16] = {0};
  int32_t n = qelt_md5_hash(data, 1, out);
  if (n == -1) return "fail";
  std::string hex = host_test::to_hex(out, sizeof out);
  if (n == 16 && hex == "0cc175b9c0f1b6a831c399e269772661") return "ok";
  if (n == 16 && hex == "0dc175b9c0f1b6a831c399e269772661") return "corrupt";
  return std::to_string(n) + " " + hex;
}

// Each entry hits the calls it names, counted per operation from 1 since
// the scenario was loaded: calls of other operations in between do not
// count, and a new scenario starts again from 1.
TEST_F(InjectionTest, EntriesHitTheCallsTheyName) {
  struct Case {
    const char *scenario;
    std::vector<std::string> outcomes;  // of calls 1, 2, ...
  };
  const std::string ok = "ok", fail = "fail", bad = "corrupt";
  const Case cases[] = {
      {R"({"fail": ["qelt_md5_hash"]})", {fail, fail, fail, fail, fail, fail}},
      {R"({"fail": [{"op": "qelt_md5_hash", "calls": [5, 2]}]})", {ok, fail, ok, ok, fail, ok}},
      {R"({"fail": [{"op": "qelt_md5_hash", "from": 3}]})", {ok, ok, fail, fail, fail, fail}},
      {R"({"fail": [{"op": "qelt_md5_hash", "calls": [7]}]})", {ok, ok, ok, ok, ok, ok}},
      // Several entries for one operation: every call any of them names.
      {R"({"fail": [{"op": "qelt_md5_hash", "calls": [1]}, {"op": "qelt_md5_hash", "from": 5}]})",
       {fail, ok, ok, ok, fail, fail}},
      {R"({"corrupt": ["qelt_md5_hash"]})", {bad, bad, bad, bad, bad, bad}},
      {R"({"corrupt": [{"op": "qelt_md5_hash", "calls": [2, 5]}]})", {ok, bad, ok, ok, bad, ok}},
      {R"({"corrupt": [{"op": "qelt_md5_hash", "from": 3}]})", {ok, ok, bad, bad, bad, bad}},
      // A call both fail and corrupt name fails; each call counts once.
      {R"({"fail": [{"op": "qelt_md5_hash", "calls": [2, 4]}],
           "corrupt": [{"op": "qelt_md5_hash", "from": 2}]})",
       {ok, fail, bad, fail, bad, bad}},
      // Another operation's entry does not touch this one.
      {R"({"fail": ["qelt_hmac_md5_hash"], "corrupt": ["qelt_md5_hash_file"]})",
       {ok, ok, ok, ok, ok, ok}},
  };
  int n = 0;
  for (const Case &c : cases) {
    for (int load = 0; load < 2; ++load) {
      // A new file each time: a scenario of its own.
      use_scenario(c.scenario, "s" + std::to_string(n++) + ".json");
      use_trace("t" + std::to_string(n) + ".jsonl");
      std::vector<std::string> got;
      for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
        got.push_back(md5_outcome());
        unsigned char out[16];
        (void)qelt_hmac_md5_hash("m", 1, "k", 1, out);
        (void)qelt_md5_hash_file(host_test::readable_file().c_str(), out);
      }
      EXPECT_EQ(got, c.outcomes) << c.scenario << (load ? " (loaded again)" : "");
      std::vector<std::string> froms;
      for (const std::string &o : c.outcomes) froms.push_back(o == ok ? "host" : o);
      EXPECT_EQ(froms_of("qelt_md5_hash"), froms) << c.scenario;
    }
  }
}

// Calls one operation that hands back bytes or text; returns what each of
// its calls handed back.
struct Output {
  const char *op;
  std::function<std::vector<Bytes>()> run;
};

Bytes bytes_of(const void *p, std::size_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  return Bytes(b, b + n);
}

// Every operation whose answer is bytes or text. The scenario of
// output_scenario() answers the identifiers and the command "v".
std::vector<Output> all_outputs() {
  auto identifier = [](int32_t (*f)(char *, uint32_t)) {
    return [f] {
      char buf[64] = {0};
      int32_t n = f(buf, sizeof buf);
      return std::vector<Bytes>{n < 0 ? Bytes() : bytes_of(buf, static_cast<std::size_t>(n))};
    };
  };
  auto digest = [](const std::function<int32_t(unsigned char *)> &f) {
    return [f] {
      unsigned char out[16] = {0};
      int32_t n = f(out);
      return std::vector<Bytes>{n != 16 ? Bytes() : bytes_of(out, sizeof out)};
    };
  };
  auto ecb = [](int32_t (*f)(const unsigned char *, const unsigned char *, unsigned char *)) {
    return [f] {
      unsigned char in[16] = {1}, key[16] = {2}, out[16] = {0};
      return std::vector<Bytes>{f(in, key, out) != 0 ? Bytes() : bytes_of(out, sizeof out)};
    };
  };
  auto cbc = [](int32_t (*f)(unsigned char *, const unsigned char *, uint32_t,
                             const unsigned char *, const unsigned char *)) {
    return [f] {
      // 40 bytes: the two whole blocks are the output; the tail is not.
      unsigned char in[40] = {1}, key[16] = {2}, iv[16] = {3}, out[40] = {0};
      if (f(out, in, sizeof in, key, iv) != 0) return std::vector<Bytes>{Bytes()};
      return std::vector<Bytes>{bytes_of(out, 32), bytes_of(out + 32, 8)};
    };
  };
  const std::string file = host_test::readable_file();
  std::vector<Output> outputs = {
      {"qelt_sysinfo_get_chip_id",
       [] {
         char buf[64] = {0};
         int32_t n = qelt_sysinfo_get_chip_id(buf, sizeof buf);
         return std::vector<Bytes>{n < 0 ? Bytes() : bytes_of(buf, static_cast<std::size_t>(n))};
       }},
      {"qelt_sysinfo_get_uuid", identifier(qelt_sysinfo_get_uuid)},
      {"qelt_sysinfo_get_uuid2mac", identifier(qelt_sysinfo_get_uuid2mac)},
      // An answered command and one that runs.
      {"qelt_system_with_res",
       [] {
         std::vector<Bytes> out;
         for (const char *command : {"v", "printf xyz"}) {
           char buf[16] = {0};
           int32_t status = qelt_system_with_res(command, buf, sizeof buf);
           out.push_back(status != 0 ? Bytes() : bytes_of(buf, std::strlen(buf)));
         }
         return out;
       }},
      {"qelt_base64_encode",
       [] {
         char *text = qelt_base64_encode("foo", 3);
         Bytes b = text == nullptr ? Bytes() : bytes_of(text, std::strlen(text));
         std::free(text);
         return std::vector<Bytes>{b};
       }},
      {"qelt_base64_decode",
       [] {
         int32_t n = 0;
         unsigned char *bytes = qelt_base64_decode("Zm9v", 4, &n);
         Bytes b = bytes == nullptr ? Bytes() : bytes_of(bytes, static_cast<std::size_t>(n));
         std::free(bytes);
         return std::vector<Bytes>{b};
       }},
      {"qelt_binfile_2base64",
       [file] {
         char *text = nullptr;
         int32_t n = qelt_binfile_2base64(file.c_str(), &text);
         Bytes b = n < 0 ? Bytes() : bytes_of(text, static_cast<std::size_t>(n));
         std::free(text);
         return std::vector<Bytes>{b};
       }},
      {"qelt_rsa_decrypt",
       [] {
         Bytes key = host_test::rsa_key();
         Bytes ct = host_test::read_file(host_test::data_path("rsa/ct_v15.bin"));
         unsigned char *plain = nullptr;
         int32_t n = qelt_rsa_decrypt(ct.data(), static_cast<int32_t>(ct.size()), key.data(),
                                      static_cast<int32_t>(key.size()), &plain);
         Bytes b = n < 0 ? Bytes() : bytes_of(plain, static_cast<std::size_t>(n));
         if (n >= 0) std::free(plain);
         return std::vector<Bytes>{b};
       }},
      {"qelt_strops_char2hexchar",
       [] {
         const unsigned char data[] = {0xab, 0x01};
         char out[8] = {0};
         int32_t n = qelt_strops_char2hexchar(data, 2, out, sizeof out);
         return std::vector<Bytes>{n < 0 ? Bytes() : bytes_of(out, static_cast<std::size_t>(n))};
       }},
      {"qelt_aes128_ecb_encrypt", ecb(qelt_aes128_ecb_encrypt)},
      {"qelt_aes128_ecb_decrypt", ecb(qelt_aes128_ecb_decrypt)},
      {"qelt_aes128_cbc_encrypt_buffer", cbc(qelt_aes128_cbc_encrypt_buffer)},
      {"qelt_aes128_cbc_decrypt_buffer", cbc(qelt_aes128_cbc_decrypt_buffer)},
  };
  for (const auto &[op, call] : host_test::digest_calls(file))
    outputs.push_back({op, digest(call)});
  return outputs;
}

// The operations that answer only with a number or a status.
const std::vector<std::string> kWithoutOutput = {
    "qelt_sysinfo_get_uptime",
    "qelt_sysinfo_get_totalmem",
    "qelt_sysinfo_get_freemem",
    "qelt_sysinfo_get_freecpu",
    "qelt_sysinfo_get_totaldisk",
    "qelt_sysinfo_get_freedisk",
    "qelt_system",
    "qelt_system_brief",
    "qelt_system_blocked",
    "qelt_async_reboot",
    "qelt_calculate_bcc",
};

json output_scenario() {
  return json::parse(R"({"chipId": "c0ffee", "uuid": "u-1", "mac": "02:00:00:00:00:01",
                         "commands": [{"command": "v", "output": "abc"}]})");
}

// Listed in "corrupt", an operation succeeds with the first byte of what
// it hands back flipped, and its trace line says so; nothing else changes.
TEST_F(InjectionTest, CorruptFlipsTheFirstByteOfWhatEachOperationHandsBack) {
  const std::vector<Output> outputs = all_outputs();
  use_scenario(output_scenario().dump());
  std::map<std::string, std::vector<Bytes>> good;
  for (const Output &o : outputs) {
    good[o.op] = o.run();
    for (const Bytes &b : good[o.op]) ASSERT_FALSE(b.empty()) << o.op << " gave nothing";
  }
  int n = 0;
  for (const Output &listed : outputs) {
    json s = output_scenario();
    s["corrupt"] = {listed.op};
    use_scenario(s.dump(), "corrupt-" + std::to_string(n) + ".json");
    use_trace("trace-" + std::to_string(n++) + ".jsonl");
    for (const Output &o : outputs) {
      std::vector<Bytes> want = good[o.op];
      // The CBC tail past the whole blocks is not output.
      std::size_t flipped = want.size();
      if (std::string(o.op).find("_cbc_") != std::string::npos) flipped = 1;
      if (o.op == listed.op)
        for (std::size_t i = 0; i < flipped; ++i) want[i][0] ^= 0x01;
      EXPECT_EQ(o.run(), want) << o.op << " with corrupt: [" << listed.op << "]";
    }
    std::vector<std::string> froms = froms_of(listed.op);
    EXPECT_FALSE(froms.empty()) << listed.op;
    for (const std::string &from : froms) EXPECT_EQ(from, "corrupt") << listed.op;
    for (const json &line : trace_lines()) {
      if (line["op"] == listed.op) continue;
      EXPECT_NE(line["from"], "corrupt") << line.dump();
    }
  }
}

// "corrupt" takes the operations above and refuses the others, naming the
// entry; the schema lists the same ones.
TEST_F(InjectionTest, CorruptTakesExactlyTheOperationsWithOutput) {
  std::vector<std::string> with_output;
  for (const Output &o : all_outputs()) with_output.push_back(o.op);
  std::vector<std::string> every = with_output;
  every.insert(every.end(), kWithoutOutput.begin(), kWithoutOutput.end());
  EXPECT_EQ(host_test::differences_from_list(every, "output entry"), "");

  int n = 0;
  for (const std::string &op : host_test::operation_names()) {
    bool has_output = false;
    for (const std::string &w : with_output) has_output = has_output || w == op;
    json entry = {{"op", op}, {"calls", json::array({9})}};
    json s = {{"corrupt", json::array({entry})}};
    std::string path = use_scenario(s.dump(), "c" + std::to_string(n++) + ".json");
    CapturedFd err(STDERR_FILENO);
    (void)qelt_sysinfo_get_uptime();
    (void)qelt_calculate_bcc(0, nullptr, 0);
    std::string text = err.finish();
    if (has_output)
      EXPECT_EQ(text, "") << op;
    else
      EXPECT_NE(text.find("cannot use scenario " + path + ": /corrupt/0/op: operation \"" + op +
                          "\" hands back no bytes or text"),
                std::string::npos)
          << op << ":\n"
          << text;
  }

  json schema = json::parse(host_test::read_text(QELT_SCENARIO_SCHEMA));
  std::vector<std::string> listed;
  for (const json &op : schema["definitions"]["corruptible"]["enum"]) listed.push_back(op);
  std::sort(listed.begin(), listed.end());
  std::sort(with_output.begin(), with_output.end());
  EXPECT_EQ(listed, with_output);
}

// A call that hands back nothing has nothing to corrupt: it answers and is
// traced as without the entry.
TEST_F(InjectionTest, CorruptLeavesFailuresAndEmptyOutputsAlone) {
  json s = {{"commands", {{{"command", "quiet"}}, {{"command", "v"}, {"output", "abc"}}}}};
  s["corrupt"] = json::array();
  for (const Output &o : all_outputs()) s["corrupt"].push_back(o.op);
  use_scenario(s.dump());
  use_trace();
  struct Case {
    const char *what;
    const char *op;
    std::function<bool()> as_without;
    const char *from;
  };
  const std::string missing = dir_.path() + "/missing";
  const Case cases[] = {
      {"a file that cannot be read", "qelt_md5_hash_file",
       [missing] {
         unsigned char out[16] = {0};
         return qelt_md5_hash_file(missing.c_str(), out) == -1 && out[0] == 0;
       },
       "host"},
      {"CBC on less than a block", "qelt_aes128_cbc_encrypt_buffer",
       [] {
         unsigned char in[8] = {1}, key[16] = {2}, iv[16] = {3}, out[8] = {0};
         return qelt_aes128_cbc_encrypt_buffer(out, in, sizeof in, key, iv) == 0 && out[0] == 0;
       },
       "host"},
      {"Base64 of nothing", "qelt_base64_encode",
       [] {
         char *text = qelt_base64_encode("", 0);
         bool empty = text != nullptr && *text == '\0';
         std::free(text);
         return empty;
       },
       "host"},
      {"a command without output", "qelt_system_with_res",
       [] {
         char buf[4] = {0};
         return qelt_system_with_res("quiet", buf, sizeof buf) == 0 && buf[0] == 0;
       },
       "scenario"},
      {"a buffer of size 0", "qelt_system_with_res",
       [] {
         char buf[4] = {0};
         return qelt_system_with_res("v", buf, 0) == 0 && buf[0] == 0;
       },
       "scenario"},
      {"a uuid that does not fit", "qelt_sysinfo_get_uuid",
       [] {
         char buf[2] = {0};
         ::setenv("QELT_UUID", "u-1", 1);
         bool failed = qelt_sysinfo_get_uuid(buf, sizeof buf) == -1 && buf[0] == 0;
         ::unsetenv("QELT_UUID");
         return failed;
       },
       "host"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(c.as_without()) << c.what;
    EXPECT_EQ(last_trace_line().value("op", ""), c.op) << c.what;
    EXPECT_EQ(last_trace_line().value("from", ""), c.from) << c.what;
  }
  // Output cut to the buffer: its first byte is still flipped.
  char buf[4] = {0};
  EXPECT_EQ(qelt_system_with_res("v", buf, 2), 0);
  EXPECT_EQ(std::string(buf), "`b");
}

// A listed disk answers for every path on it: the longest listed path that
// contains the path at a component boundary, as the file system mounted
// deepest does on a device.
TEST_F(InjectionTest, DisksAnswerForThePathsTheyContain) {
  use_scenario(R"({"disks": {
    "/data": {"free": [1, 10]}, "/data/agent/cache/": {"free": 2}, "rel": {"free": 3},
    "/mnt": {"free": 4}, "/mnt/usb": {"total": 5}}})");
  struct Case {
    const char *path;
    int32_t free;
  };
  const Case cases[] = {
      {"/data", 1},
      {"/data/", 10},  // the same disk: its sequence goes on
      {"/data/agent", 10},
      {"/data//agent/x", 10},
      {"/data/agent/cache", 2},
      {"/data/agent/cache/x/y", 2},
      {"/data/agent/cachex", 10},
      {"/database", -1},
      {"/dat", -1},
      {"data", -1},
      {"/", -1},
      {"", -1},
      {"rel/x", 3},
      {"/rel", -1},
      {"/mnt/usb/f", -1},  // the disk it is on answers, without "free"
      {"/mnt/usbx", 4},
  };
  for (const Case &c : cases)
    EXPECT_EQ(qelt_sysinfo_get_freedisk(c.path), c.free) << "\"" << c.path << "\"";
  EXPECT_EQ(qelt_sysinfo_get_totaldisk("/mnt/usb/f"), 5);
  EXPECT_EQ(qelt_sysinfo_get_totaldisk("/mnt/f"), -1);

  use_scenario(R"({"disks": {"/": {"free": 9}, "//": {"free": 8}}})", "root.json");
  EXPECT_EQ(qelt_sysinfo_get_freedisk("/etc/x"), 9);
  EXPECT_EQ(qelt_sysinfo_get_freedisk("/"), 9);
  EXPECT_EQ(qelt_sysinfo_get_freedisk("etc"), -1);
}

}  // namespace

// Host stand-in: chip id, unit uuid and the MAC address derived from it.
//
// Sources, first found wins (the scenario's "chipId", "uuid" and "mac"
// before all others):
//   chip id: $QELT_CHIP_ID; the device-tree serial number; the "Serial" line
//            of /proc/cpuinfo; else derived from the machine id.
//   uuid:    $QELT_UUID; the DMI product uuid; else derived from the machine id.
//   mac:     $QELT_MAC; else derived from the uuid.
// The machine id is /etc/machine-id, else /var/lib/dbus/machine-id; a PC
// with neither (container images, minimal roots) is named by its host name
// instead, so the identifiers are never missing.
// Derived values are SHA-256 digests of the source under a fixed label, so
// they are stable per machine and do not disclose the machine id itself.
//
// $QELT_HOST_ID_ROOT, when set, is a folder the files above are read under
// instead of /: the stand-in's tests give each case a machine of its own.
#include <openssl/evp.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "commonclass/qelt_device.h"
#include "host_support.hpp"

namespace {

constexpr char kHex[] = "0123456789abcdef";

// path under $QELT_HOST_ID_ROOT, or path itself when that is not set.
std::string source_path(const char *path) {
  const char *root = std::getenv("QELT_HOST_ID_ROOT");
  return root && *root ? std::string(root) + path : std::string(path);
}

// First line of a small text file, trimmed of NUL, CR, LF and blanks at the end.
std::string read_line(const char *path) {
  FILE *f = std::fopen(source_path(path).c_str(), "re");
  if (!f) return {};
  char buf[256];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  (void)std::fclose(f);  // read only: nothing is lost if closing fails
  std::string s(buf, n);
  size_t end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.resize(end);
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string lower_hex_digits(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isxdigit(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

// SHA-256 of label and source; empty when the digest cannot be computed.
std::string digest(const char *label, const std::string &source) {
  std::string input = std::string(label) + ":" + source;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr)) return {};
  return std::string(reinterpret_cast<char *>(md), len);
}

std::string hex(const std::string &bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < bytes.size(); i++) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The source of the derived identifiers: the machine id; else the host name
// under a label of its own, so that it never gives the ids of a machine
// whose id is that text. /proc may be missing from a minimal root, uname()
// never is.
std::string machine_source() {
  std::string id = read_line("/etc/machine-id");
  if (id.empty()) id = read_line("/var/lib/dbus/machine-id");
  if (!id.empty()) return id;
  std::string name = read_line("/proc/sys/kernel/hostname");
  if (name.empty()) {
    struct utsname u {};
    if (::uname(&u) == 0) name = u.nodename;
  }
  return "hostname:" + name;
}

std::string cpuinfo_serial() {
  FILE *f = std::fopen(source_path("/proc/cpuinfo").c_str(), "re");
  if (!f) return {};
  char line[512];
  std::string serial;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Serial", 6) == 0) {
      const char *colon = std::strchr(line, ':');
      if (colon) serial = lower_hex_digits(colon + 1);
      break;
    }
  }
  (void)std::fclose(f);  // read only: nothing is lost if closing fails
  return serial;
}

// Sixteen lower-case hex digits: the hardware serial's last sixteen (left
// padded with zeros), else a digest of the machine id or host name.
std::string chip_id(qelt_host::Call &call) {
  if (std::optional<std::string> set = call.text("chipId")) return *set;
  std::string id = env("QELT_CHIP_ID");
  if (!id.empty()) return id;
  std::string serial = lower_hex_digits(read_line("/proc/device-tree/serial-number"));
  if (serial.empty()) serial = cpuinfo_serial();
  if (!serial.empty() && serial.find_first_not_of('0') != std::string::npos) {
    if (serial.size() > 16) serial = serial.substr(serial.size() - 16);
    return std::string(16 - serial.size(), '0') + serial;
  }
  return hex(digest("chip-id", machine_source()), 8);
}

// Canonical 8-4-4-4-12 lower-case text of 16 bytes.
std::string uuid_text(const std::string &bytes) {
  std::string h = hex(bytes, 16);
  if (h.size() != 32) return {};
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string uuid(qelt_host::Call &call) {
  if (std::optional<std::string> set = call.text("uuid")) return *set;
  std::string id = env("QELT_UUID");
  if (!id.empty()) return id;
  std::string dmi = lower_hex_digits(read_line("/sys/class/dmi/id/product_uuid"));
  if (dmi.size() == 32) {
    std::string bytes;
    for (size_t i = 0; i < 32; i += 2)
      bytes += static_cast<char>(std::strtoul(dmi.substr(i, 2).c_str(), nullptr, 16));
    return uuid_text(bytes);
  }
  std::string bytes = digest("uuid", machine_source());
  if (bytes.size() < 16) return {};
  // Version 8 (vendor-specific) and the RFC 4122 variant.
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x80);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  return uuid_text(bytes);
}

// A locally administered unicast address derived from the uuid.
std::string mac(qelt_host::Call &call) {
  if (std::optional<std::string> set = call.text("mac")) return *set;
  std::string m = env("QELT_MAC");
  if (!m.empty()) return m;
  std::string u = uuid(call);
  if (u.empty()) return {};
  std::string bytes = digest("mac", u);
  if (bytes.size() < 6) return {};
  bytes[0] = static_cast<char>((bytes[0] & 0xfc) | 0x02);
  std::string h = hex(bytes, 6);
  std::string out;
  for (size_t i = 0; i < 12; i += 2) {
    if (i) out += ':';
    out += h.substr(i, 2);
  }
  return out;
}

// Copies text and its NUL into buf; -1 when empty or it does not fit.
int32_t put(const std::string &text, char *buf, uint64_t size) {
  if (!buf || text.empty() || text.size() + 1 > size) return -1;
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size());
}

// An identifier operation: the failure result, or the text put into buf.
int32_t identifier(const char *op, std::string (*source)(qelt_host::Call &), char *buf,
                   uint64_t size) {
  qelt_host::Call call(op);
  call.arg("size", static_cast<int64_t>(size));
  if (call.fails()) return call.result(-1);
  int32_t n = put(source(call), buf, size);
  if (n >= 0) {
    call.corrupt(buf, static_cast<std::size_t>(n));
    call.arg("text", buf);
  }
  return call.result(n);
}

}  // namespace

int32_t qelt_sysinfo_get_chip_id(char *buf, int32_t size) {
  if (size <= 0) {
    qelt_host::Call call("qelt_sysinfo_get_chip_id");
    call.arg("size", static_cast<int64_t>(size));
    return call.result(-1);
  }
  return identifier("qelt_sysinfo_get_chip_id", chip_id, buf, static_cast<uint64_t>(size));
}

int32_t qelt_sysinfo_get_uuid(char *buf, uint32_t size) {
  return identifier("qelt_sysinfo_get_uuid", uuid, buf, size);
}

int32_t qelt_sysinfo_get_uuid2mac(char *buf, uint32_t size) {
  return identifier("qelt_sysinfo_get_uuid2mac", mac, buf, size);
}

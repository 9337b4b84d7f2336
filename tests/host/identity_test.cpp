// Chip id, uuid and MAC of the host stand-in from the files a PC has: each
// case builds a machine of its own in a temporary folder and points
// $QELT_HOST_ID_ROOT at it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "commonclass/qelt_device.h"
#include "test_util.hpp"

namespace {

using host_test::Bytes;
using host_test::TempDir;

struct Ids {
  std::string chip_id, uuid, mac;
};

bool operator==(const Ids &a, const Ids &b) {
  return a.chip_id == b.chip_id && a.uuid == b.uuid && a.mac == b.mac;
}

std::ostream &operator<<(std::ostream &os, const Ids &ids) {
  return os << "{" << ids.chip_id << ", " << ids.uuid << ", " << ids.mac << "}";
}

// The identifier, or "(null)" when the operation failed.
std::string text_of(int32_t (*op)(char *, uint32_t)) {
  char buf[128] = {};
  return op(buf, sizeof buf) < 0 ? "(null)" : buf;
}

Ids ids() {
  return {text_of([](char *b, uint32_t n) {
            return qelt_sysinfo_get_chip_id(b, static_cast<int32_t>(n));
          }),
          text_of(qelt_sysinfo_get_uuid), text_of(qelt_sysinfo_get_uuid2mac)};
}

// A root folder holding the given files (path below the root, content).
class MachineRoot {
 public:
  explicit MachineRoot(const std::vector<std::pair<std::string, std::string>> &files) {
    for (const auto &[path, content] : files) {
      for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
           slash = path.find('/', slash + 1))
        ::mkdir((dir_.path() + path.substr(0, slash)).c_str(), 0700);
      dir_.file(path.substr(1), Bytes(content.begin(), content.end()));
    }
  }
  const std::string &path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name :
         {"QELT_HOST_SCENARIO", "QELT_HOST_TRACE", "QELT_CHIP_ID", "QELT_UUID", "QELT_MAC"})
      ::unsetenv(name);
  }
  void TearDown() override { ::unsetenv("QELT_HOST_ID_ROOT"); }

  Ids ids_of(const MachineRoot &root) {
    ::setenv("QELT_HOST_ID_ROOT", root.path().c_str(), 1);
    return ids();
  }
};

constexpr char kMachineId[] = "0123456789abcdef0123456789abcdef\n";
constexpr char kHostname[] = "/proc/sys/kernel/hostname";
// The identifiers machines with kMachineId have always been given: stored
// ids rely on them.
const Ids kFromMachineId{"133bb6b49df764e9", "d654b51b-5d9c-89c4-8653-5c43e2353655",
                         "2e:c7:e6:43:1a:1d"};
// A PC without machine id, DMI uuid or serial named "ci-runner-7".
const Ids kFromHostname{"08b51095819bcf2c", "6638872c-ff87-8994-92e9-e0a2e277820c",
                        "3a:91:98:e2:3e:d7"};

TEST_F(IdentityTest, EachSourceGivesItsIdentifiers) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    Ids expected;
  };
  const Case cases[] = {
      {"machine id",
       {{"/etc/machine-id", kMachineId}, {kHostname, "ci-runner-7\n"}},
       kFromMachineId},
      {"dbus machine id",
       {{"/etc/machine-id", ""}, {"/var/lib/dbus/machine-id", kMachineId}, {kHostname, "x\n"}},
       kFromMachineId},
      // Container images ship an empty machine-id, minimal roots none.
      {"empty machine id", {{"/etc/machine-id", ""}, {kHostname, "ci-runner-7\n"}}, kFromHostname},
      {"no machine id", {{kHostname, "ci-runner-7"}}, kFromHostname},
      {"DMI uuid",
       {{"/sys/class/dmi/id/product_uuid", "4C4C4544-0042-3510-8057-B4C04F4E3132\n"},
        {kHostname, "ci-runner-7\n"}},
       {kFromHostname.chip_id, "4c4c4544-0042-3510-8057-b4c04f4e3132", "72:71:fc:48:4b:be"}},
      {"device-tree serial",
       {{"/proc/device-tree/serial-number", std::string("10000000ABCDEF12\0", 17)},
        {"/etc/machine-id", kMachineId}},
       {"10000000abcdef12", kFromMachineId.uuid, kFromMachineId.mac}},
      {"cpuinfo serial",
       {{"/proc/cpuinfo", "processor\t: 0\nSerial\t\t: 00000000c0ffee42\n"},
        {"/etc/machine-id", kMachineId}},
       {"00000000c0ffee42", kFromMachineId.uuid, kFromMachineId.mac}},
      {"all-zero cpuinfo serial",
       {{"/proc/cpuinfo", "Serial\t\t: 0000000000000000\n"}, {kHostname, "ci-runner-7\n"}},
       kFromHostname},
  };
  for (const Case &c : cases) {
    MachineRoot root(c.files);
    EXPECT_EQ(ids_of(root), c.expected) << c.what;
    EXPECT_EQ(ids(), c.expected) << c.what << ", asked again";
  }
}

// Without /proc the host name comes from uname(), so a minimal root still
// has the ids its host name gives.
TEST_F(IdentityTest, ARootWithoutProcIsNamedByUname) {
  utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  MachineRoot with_proc({{kHostname, std::string(u.nodename) + "\n"}});
  MachineRoot without({});
  Ids expected = ids_of(with_proc);
  EXPECT_EQ(ids_of(without), expected);
  EXPECT_NE(expected.chip_id, "(null)");

  MachineRoot other({{kHostname, std::string(u.nodename) + "-other\n"}});
  Ids differs = ids_of(other);
  EXPECT_NE(differs.chip_id, expected.chip_id);
  EXPECT_NE(differs.uuid, expected.uuid);
  EXPECT_NE(differs.mac, expected.mac);
}

}  // namespace

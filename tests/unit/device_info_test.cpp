// Device information methods against the fake device.
#include <cstring>
#include <string>

#include "js_harness.hpp"

namespace {

using DeviceInfoTest = JsTest;
using fake::calls_of;
using fake::device;
using fake::Op;

TEST_F(DeviceInfoTest, CountersPassTheSignedResultThrough) {
  struct Case {
    const char *method;
    Op op;
    std::function<int32_t()> fake::Device::*handler;
  } cases[] = {
      {"getUptime", Op::sysinfo_get_uptime, &fake::Device::sysinfo_get_uptime},
      {"getTotalmem", Op::sysinfo_get_totalmem, &fake::Device::sysinfo_get_totalmem},
      {"getFreemem", Op::sysinfo_get_freemem, &fake::Device::sysinfo_get_freemem},
      {"getFreecpu", Op::sysinfo_get_freecpu, &fake::Device::sysinfo_get_freecpu},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    for (int32_t answer : {12345, -5, INT32_MIN, INT32_MAX}) {
      fake::reset();
      device().*c.handler = [answer] { return answer; };
      // Arguments are ignored.
      EXPECT_EQ(js(std::string("c.") + c.method + "('ignored', 7)"), std::to_string(answer));
      EXPECT_EQ(calls_of(c.op).size(), 1u);
    }
  }
}

TEST_F(DeviceInfoTest, DiskMethodsPassThePathUnchanged) {
  std::string seen;
  device().sysinfo_get_totaldisk = [&](const char *p) {
    seen = p;
    return 777;
  };
  device().sysinfo_get_freedisk = [&](const char *p) {
    seen = p;
    return -1;
  };
  EXPECT_EQ(js("c.getTotaldisk('/data/app')"), "777");
  EXPECT_EQ(seen, "/data/app");
  EXPECT_EQ(js("c.getFreedisk('/m\\u00fcnt')"), "-1");
  EXPECT_EQ(seen, "/m\xc3\xbcnt");
  EXPECT_EQ(js("c.getTotaldisk()"), "777");  // a missing path reads as undefined
  EXPECT_EQ(seen, "undefined");
}

TEST_F(DeviceInfoTest, DiskMethodsPropagateAPathThatCannotConvert) {
  // rfind with position 0 can match only at the start, so this is a prefix test: the error type is
  // fixed, the engine's wording after it is not.
  EXPECT_EQ(js("c.getTotaldisk(Symbol())").rfind("throws: TypeError", 0), 0u);
  EXPECT_EQ(js("c.getFreedisk({ toString() { throw new Error('bad path'); } })"),
            "throws: Error: bad path");
  EXPECT_TRUE(fake::ops_called().empty());
}

// An identifier operation that writes text (truncated to the buffer) and
// returns its length.
auto writes(const std::string &text) {
  // The text is captured by copy because the handler outlives the argument. The size is `auto`
  // since the handlers differ in its type (int32_t for chip_id, uint32_t for uuid). strncpy adds
  // no NUL when the text fills the buffer, and the returned length is that of the whole text even
  // when it was cut.
  return [text](char *buf, auto size) -> int32_t {
    std::strncpy(buf, text.c_str(), static_cast<size_t>(size));
    return static_cast<int32_t>(text.size());
  };
}

TEST_F(DeviceInfoTest, IdentifiersGiveTheOperationABufferOfTheRequestedSize) {
  device().sysinfo_get_chip_id = writes("00a1b2c3d4e5f607");
  device().sysinfo_get_uuid = writes("0f8fad5b-d9cb-469f-a165-70867728950e");
  device().sysinfo_get_uuid2mac = writes("02:1a:2b:3c:4d:5e");
  EXPECT_EQ(js("c.getCpuid(64)"), "\"00a1b2c3d4e5f607\"");
  EXPECT_EQ(js("c.getUuid(37)"), "\"0f8fad5b-d9cb-469f-a165-70867728950e\"");
  EXPECT_EQ(js("c.getUuid2mac('18')"), "\"02:1a:2b:3c:4d:5e\"");
  EXPECT_EQ(calls_of(Op::sysinfo_get_chip_id).at(0).ints, std::vector<int64_t>{64});
  EXPECT_EQ(calls_of(Op::sysinfo_get_uuid).at(0).ints, std::vector<int64_t>{37});
  EXPECT_EQ(calls_of(Op::sysinfo_get_uuid2mac).at(0).ints, std::vector<int64_t>{18});
}

TEST_F(DeviceInfoTest, IdentifierFailureAndBadSizesGiveNull) {
  device().sysinfo_get_chip_id = [](char *, int32_t) { return -1; };
  EXPECT_EQ(js("c.getCpuid(64)"), "null");
  EXPECT_EQ(calls_of(Op::sysinfo_get_chip_id).size(), 1u);

  fake::reset();
  for (const char *call : {"c.getCpuid(0)", "c.getCpuid(-3)", "c.getCpuid()", "c.getCpuid(2**32)",
                           "c.getUuid(0)", "c.getUuid2mac()", "c.getUuid('x')"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(js(call), "null");
  }
  EXPECT_TRUE(fake::ops_called().empty()) << "no operation is called for an empty buffer";
}

TEST_F(DeviceInfoTest, OtherNegativeAnswersStillReturnTheBufferText) {
  device().sysinfo_get_uuid = [](char *buf, uint32_t) {
    std::strcpy(buf, "abc");
    return -2;
  };
  EXPECT_EQ(js("c.getUuid(16)"), "\"abc\"");
}

TEST_F(DeviceInfoTest, IdentifierTextHoldsOnlyWhatTheOperationWrote) {
  // An operation that writes nothing gives the empty text, never stale bytes.
  // (One that leaves no NUL in the buffer fails: device_counts_test.cpp.)
  device().sysinfo_get_uuid = [](char *, uint32_t) { return 0; };
  EXPECT_EQ(js("c.getUuid(32)"), "\"\"");
}

TEST_F(DeviceInfoTest, HugeSizesAreCutToTheIdentifierBound) {
  device().sysinfo_get_uuid = writes("id");
  EXPECT_EQ(js("c.getUuid(-1)"), "\"id\"");  // 4294967295 as unsigned
  EXPECT_EQ(js("c.getCpuid(2**31 - 1)"), "\"\"");
  EXPECT_EQ(calls_of(Op::sysinfo_get_uuid).at(0).ints, std::vector<int64_t>{4096});
  EXPECT_EQ(calls_of(Op::sysinfo_get_chip_id).at(0).ints, std::vector<int64_t>{4096});
}

// An exception thrown while the size is converted reaches the script unchanged instead of turning
// into null, and the operation is not called.
TEST_F(DeviceInfoTest, SizeThatCannotConvertPropagates) {
  EXPECT_EQ(js("c.getCpuid(Symbol())").rfind("throws: TypeError", 0), 0u);
  EXPECT_EQ(js("c.getUuid({ valueOf() { throw new RangeError('size'); } })"),
            "throws: RangeError: size");
  EXPECT_TRUE(fake::ops_called().empty());
}

}  // namespace

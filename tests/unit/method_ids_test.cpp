// The ids by which fuzz inputs name methods: one per method, and the ones
// the seed corpus uses (tests/fuzz/make_corpus.py computes them in Python).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "method_list.hpp"

namespace {

TEST(MethodIdsTest, NoTwoMethodsShareAnId) { EXPECT_EQ(method_list::shared_ids(), ""); }

TEST(MethodIdsTest, EachMethodsSeedNamesItByItsId) {
  // A seed opens with the shared ArrayBuffer and the device text, each a
  // length byte and its bytes, then its first call's 16-bit id.
  for (size_t i = 0; i < method_list::count(); i++) {
    const std::string path =
        std::string(COMMONCLASS_METHODS_SEEDS) + "/method-" + method_list::name(i);
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    for (int block = 0; block < 2 && at < seed.size(); block++)
      at += 1 + static_cast<uint8_t>(seed[at]);
    ASSERT_LE(at + 2, seed.size()) << "no call";
    const unsigned id = static_cast<uint8_t>(seed[at]) | static_cast<uint8_t>(seed[at + 1]) << 8;
    EXPECT_EQ(id, method_list::id(i));
    EXPECT_EQ(method_list::index_for_id(id), i);
  }
}

}  // namespace

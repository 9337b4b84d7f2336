// A fresh folder per test for the file methods, with what their tests share:
// reading and planting files, the folder's entries, a decoder for the fake
// device, and guards for process-wide settings.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file_size_limit.hpp"
#include "js_harness.hpp"
#include "temp_folder.hpp"

class FileTest : public JsTest {
 protected:
  void SetUp() override {
    JsTest::SetUp();
    folder_ = std::make_unique<test_support::TempFolder>("commonclass-files");
    dir_ = folder_->path();
  }
  void TearDown() override {
    folder_.reset();
    JsTest::TearDown();
  }
  static std::string file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const std::string &path, const std::string &content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  static mode_t mode_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
  }
  // The names in a folder (the test's own by default), sorted: a temporary
  // left behind shows here.
  std::vector<std::string> entries(const std::string &folder = "") const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder.empty() ? dir_ : folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string write_call(const std::string &path) {
    return js("c.base64_2binfile('" + path + "', 'ignored')");
  }
  std::unique_ptr<test_support::TempFolder> folder_;
  std::string dir_;
};

// A decoder that hands out the given bytes (a zero byte after them, as the
// device does) and reports the given count.
inline auto decodes(std::vector<uint8_t> data, int32_t count) {
  data.push_back(0);
  return [data, count](const char *, int32_t, int32_t *out) {
    *out = count;
    return fake::new_bytes(data);
  };
}
inline auto decodes(const std::string &data) {
  return decodes(std::vector<uint8_t>(data.begin(), data.end()), static_cast<int32_t>(data.size()));
}

// Process-wide settings are changed in place and put back by guards: this
// one and FileSizeLimit (file_size_limit.hpp).

// When root, acts as another user (nobody by default; effective ids only,
// so that it can come back), a member of `extra_group` as well when given.
class NotTheOwner {
 public:
  explicit NotTheOwner(uid_t uid = 65534, gid_t extra_group = 0) {
    if (geteuid() != 0) return;
    // The groups to put back; without them nothing is switched.
    const int count = getgroups(0, nullptr);
    groups_.resize(static_cast<size_t>(std::max(count, 0)));
    const int saved = count > 0 ? getgroups(count, groups_.data()) : count;
    if (saved < 0) {
      ok_ = false;
      return;
    }
    groups_.resize(static_cast<size_t>(saved));
    switched_ = true;
    const gid_t extra[] = {extra_group};
    ok_ = setgroups(extra_group ? 1 : 0, extra) == 0 && setegid(65534) == 0 && seteuid(uid) == 0;
  }
  ~NotTheOwner() {
    if (!switched_) return;
    EXPECT_TRUE(seteuid(0) == 0 && setegid(0) == 0 &&
                setgroups(groups_.size(), groups_.data()) == 0)
        << "root again";
  }
  bool ok() const { return ok_; }

 private:
  bool switched_ = false;
  bool ok_ = true;
  std::vector<gid_t> groups_;
};

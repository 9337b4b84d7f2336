// A fresh temporary folder for one test, removed with all it holds at the
// end, and the remover itself.
#pragma once

#include <string>

#include "test_support.hpp"

namespace test_support {

// The folder temporary folders go in: $TMPDIR when set and not empty, else
// /tmp.
std::string temp_base();

// Removes the folder at path and everything in it. A symbolic link is
// removed as a name, never followed, and every folder is opened relative to
// the one holding it without following a link, so nothing outside the tree
// is reached, however deep it is (deeper than PATH_MAX too). A folder the
// test made unwritable or unsearchable is opened up first: the whole tree is
// the test's own. false when something could not be removed.
bool remove_tree(const std::string &path);

class TempFolder {
 public:
  // A new folder "<prefix>-XXXXXX" in temp_base(), made by mkdtemp (mode
  // 0700). Throws std::runtime_error when it cannot be made, so that the
  // test never goes on with a folder it does not own.
  explicit TempFolder(const std::string &prefix = "commonclass-test");
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  // Removes it (remove_tree); what cannot be removed fails the test.
  ~TempFolder();

  const std::string &path() const { return path_; }
  // Writes data to the file name in the folder; returns its path.
  std::string file(const std::string &name, const Bytes &data) const;

 private:
  std::string path_;
};

}  // namespace test_support

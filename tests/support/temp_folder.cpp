#include "temp_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `name` in parent, opened without following a link, and made
// readable, writable and searchable by its owner so that its entries can go.
// -1 when it cannot be opened (a link or a file put there is not a folder).
int open_folder(int parent, const char *name) {
  int fd = ::openat(parent, name, kFolderFlags);
  if (fd < 0 && errno == EACCES) {
    // Unreadable, by a test that is not root. Checked to be a folder, not a
    // link, just before its bits change.
    struct stat st;
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        ::fchmodat(parent, name, 0700, 0) == 0)
      fd = ::openat(parent, name, kFolderFlags);
  }
  if (fd >= 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes everything in the folder open as fd; closes fd.
bool remove_contents(int fd) {
  DIR *entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return false;
  }
  // The names first: a folder that changes while it is read may show an
  // entry twice or not at all.
  std::vector<std::string> names;
  while (const dirent *e = ::readdir(entries)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  bool ok = true;
  for (const std::string &name : names) {
    if (::unlinkat(dirfd(entries), name.c_str(), 0) == 0) continue;
    if (errno != EISDIR) {
      ok = false;
      continue;
    }
    const int sub = open_folder(dirfd(entries), name.c_str());
    ok = sub >= 0 && remove_contents(sub) && ok;
    ok = ::unlinkat(dirfd(entries), name.c_str(), AT_REMOVEDIR) == 0 && ok;
  }
  ::closedir(entries);
  return ok;
}

}  // namespace

std::string temp_base() {
  const char *base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

bool remove_tree(const std::string &path) {
  const int fd = open_folder(AT_FDCWD, path.c_str());
  if (fd < 0) return false;
  const bool emptied = remove_contents(fd);
  return ::rmdir(path.c_str()) == 0 && emptied;
}

TempFolder::TempFolder(const std::string &prefix) {
  std::string name = temp_base() + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder " + name);
  path_ = name;
}

TempFolder::~TempFolder() {
  EXPECT_TRUE(remove_tree(path_)) << "could not remove all of " << path_;
}

std::string TempFolder::file(const std::string &name, const Bytes &data) const {
  std::string path = path_ + "/" + name;
  write_file(path, data);
  return path;
}

}  // namespace test_support

// Whole-file writes: regular files are replaced through a temporary file,
// devices and FIFOs are written in place. Everything after the first lookup
// is done relative to the target's folder, opened once.
#include "io/file_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/posix_io.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

using posix_io::open_at;
using posix_io::write_all;
using posix_io::WriteSignalsBlocked;

// Writes in place through a descriptor opened for writing, then closes it.
bool write_in_place(int fd, const uint8_t *data, size_t size) {
  const bool written = write_all(fd, data, size);
  return ::close(fd) == 0 && written;
}

// A name in a folder: the folder opened once (O_PATH: searching it is all
// that is needed), the name a part of a private copy of the path.
class Place {
 public:
  Place() = default;
  Place(const Place &) = delete;
  Place &operator=(const Place &) = delete;
  ~Place() { reset(); }

  // The place of path, looked up from base (AT_FDCWD or a folder). false
  // with errno set; a path that ends in a slash names no file (EISDIR).
  bool open(int base, const char *path) {
    reset();
    const size_t len = std::strlen(path);
    copy_.reset(static_cast<char *>(std::malloc(len + 1)));
    if (!copy_) return false;
    std::memcpy(copy_.get(), path, len + 1);
    char *slash = std::strrchr(copy_.get(), '/');
    const char *folder = ".";
    name_ = copy_.get();
    if (slash) {
      *slash = '\0';
      folder = slash == copy_.get() ? "/" : copy_.get();
      name_ = slash + 1;
    }
    if (*name_ == '\0') {
      errno = EISDIR;
      return false;
    }
    dir_ = open_at(base, folder, O_PATH | O_DIRECTORY);
    return dir_ >= 0;
  }
  int dir() const { return dir_; }
  const char *name() const { return name_; }

 private:
  void reset() {
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    copy_.reset();
    name_ = nullptr;
  }
  int dir_ = -1;
  MallocPtr<char> copy_;
  const char *name_ = nullptr;
};

// Follows the symbolic link at `at` through any chain of links, each read
// relative to the folder that holds it (never the whole path again, which a
// folder swapped meanwhile could redirect), at most 40 hops as the kernel
// allows: out is the place of the first name that is not a link, and exists
// tells whether that name exists. false with errno set.
bool follow_links(const Place &at, Place &out, bool &exists) {
  char target[PATH_MAX];
  int dir = at.dir();
  const char *name = at.name();
  Place hops[2];  // the current place and the next, alternately
  for (int hop = 0; hop < 40; hop++) {
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target);
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= sizeof target) {
      errno = ENAMETOOLONG;  // cut short: not the name the link holds
      return false;
    }
    target[n] = '\0';
    Place &next = hops[hop % 2];
    if (!next.open(target[0] == '/' ? AT_FDCWD : dir, target)) return false;
    struct stat st;
    if (::fstatat(next.dir(), next.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      exists = false;
      return out.open(next.dir(), next.name());
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return out.open(next.dir(), next.name());
    }
    dir = next.dir();
    name = next.name();
  }
  errno = ELOOP;
  return false;
}

constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Six name characters from the low bits of x.
void fill_chars(char *out, uint64_t x) {
  for (int i = 0; i < 6; i++) {
    out[i] = kNameChars[x % 62];
    x /= 62;
  }
}

// Six name characters that differ between calls, threads and processes. The
// name only has to be unlikely to exist: O_EXCL makes the creation safe.
void fill_unique(char *out, unsigned attempt) {
  static std::atomic<unsigned> calls{0};
  timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^
               (uint64_t{calls.fetch_add(1, std::memory_order_relaxed)} << 20) ^ attempt;
  // splitmix64's finaliser spreads the bits over the whole word.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  fill_chars(out, x);
}

// Six name characters for the host and the pid namespace this process runs
// in: a writer's pid only tells whether it still runs where both are the
// same. Read on every call, as a forked child may be in another namespace.
void fill_host_tag(char *out) {
  uint32_t h = 2166136261u;  // FNV-1a
  auto mix = [&h](const char *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      h ^= static_cast<unsigned char>(p[i]);
      h *= 16777619u;
    }
  };
  struct utsname host;
  if (::uname(&host) == 0) mix(host.nodename, strnlen(host.nodename, sizeof host.nodename));
  mix("/", 1);
  char ns[64];
  const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
  if (n > 0) mix(ns, static_cast<size_t>(n));
  fill_chars(out, h);
}

// A temporary is named ".<name>.<pid>.<host>.<XXXXXX>": the file's name (cut
// to fit NAME_MAX), the writer's pid and host tag, six random characters.
constexpr size_t kPidDigits = 10;  // a pid_t in decimal
constexpr size_t kTempOverhead = 1 + 1 + kPidDigits + 1 + 6 + 1 + 6;

// Writes ".<name>." to out, NUL-terminated; returns its length.
// A name cut to fit is cut before a character, never inside one: file
// systems that check names (vfat, exfat, casefolded ones) refuse a name that
// ends in part of a UTF-8 sequence.
size_t temp_prefix(const char *name, char (&out)[NAME_MAX + 1]) {
  size_t name_len = strnlen(name, NAME_MAX - kTempOverhead);
  while (name_len > 0 && (static_cast<unsigned char>(name[name_len]) & 0xc0) == 0x80) name_len--;
  out[0] = '.';
  std::memcpy(out + 1, name, name_len);
  out[1 + name_len] = '.';
  out[2 + name_len] = '\0';
  return name_len + 2;
}

// The pid in a temporary's name of a writer with host tag `tag`, when entry
// is one of the file whose prefix is given; 0 otherwise.
pid_t temp_writer(const char *entry, const char *prefix, size_t prefix_len, const char *tag) {
  if (std::strncmp(entry, prefix, prefix_len) != 0) return 0;
  const char *p = entry + prefix_len;
  if (*p < '1' || *p > '9') return 0;
  uint64_t pid = 0;
  size_t digits = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (++digits > kPidDigits) return 0;
    pid = pid * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (pid > INT_MAX || *p++ != '.' || std::strncmp(p, tag, 6) != 0) return 0;
  p += 6;
  if (*p++ != '.') return 0;
  for (int i = 0; i < 6; i++, p++)
    if (!is_name_char(*p)) return 0;
  return *p == '\0' ? static_cast<pid_t>(pid) : 0;
}

// Creates the temporary for the name at `at` in its folder, with O_EXCL so
// that nothing already there (a file, a planted link) is ever opened.
// Returns the descriptor with the name in tmp, or -1.
int create_temp(const Place &at, mode_t mode, char (&tmp)[NAME_MAX + 1]) {
  size_t len = temp_prefix(at.name(), tmp);
  len += static_cast<size_t>(std::snprintf(tmp + len, kPidDigits + 1, "%d", ::getpid()));
  tmp[len++] = '.';
  fill_host_tag(tmp + len);
  len += 6;
  tmp[len++] = '.';
  len += 6;
  tmp[len] = '\0';
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    fill_unique(tmp + len - 6, attempt);
    int fd = open_at(at.dir(), tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Removes the temporaries that writers of the file at `at` left behind when
// they were killed mid-write (SIGKILL, a power cut): those of this host whose
// pid no longer runs. One of this process (another thread's write), of a
// live process, or of another host or pid namespace is left alone. folder is
// the folder opened for reading; it is closed.
void remove_dead_temps(int folder, const Place &at) {
  DIR *entries = ::fdopendir(folder);
  if (!entries) {
    ::close(folder);
    return;
  }
  char prefix[NAME_MAX + 1];
  const size_t prefix_len = temp_prefix(at.name(), prefix);
  char tag[6];
  fill_host_tag(tag);
  const pid_t self = ::getpid();
  while (const dirent *e = ::readdir(entries)) {
    const pid_t pid = temp_writer(e->d_name, prefix, prefix_len, tag);
    if (pid == 0 || pid == self || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(dirfd(entries), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dirfd(entries), e->d_name, 0);
  }
  ::closedir(entries);
}

// Gives the temporary the owner and group of the file it replaces. false
// where the process may not: it is neither privileged nor the owner, or the
// owner but not in the file's group. Replacing the file would then take it
// away from its owner or its group.
bool take_owner(int fd, const struct stat &old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
  return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of attribute `name` of fd, malloc'd, with its size. false with
// errno set.
bool read_xattr(int fd, const char *name, MallocPtr<char> &value, size_t &size) {
  for (int attempt = 0; attempt < 8; attempt++) {
    const ssize_t want = ::fgetxattr(fd, name, nullptr, 0);
    if (want < 0) return false;
    value.reset(static_cast<char *>(std::malloc(static_cast<size_t>(want) + 1)));
    if (!value) return false;
    const ssize_t got = ::fgetxattr(fd, name, value.get(), static_cast<size_t>(want));
    if (got >= 0) {
      size = static_cast<size_t>(got);
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
  return false;
}

// The names of fd's attributes, each NUL-terminated, malloc'd. false with
// errno set; a file system without attributes has none.
bool list_xattrs(int fd, MallocPtr<char> &names, size_t &size) {
  for (int attempt = 0; attempt < 8; attempt++) {
    const ssize_t want = ::flistxattr(fd, nullptr, 0);
    if (want < 0) {
      if (errno != ENOTSUP && errno != EOPNOTSUPP) return false;
      size = 0;
      return true;
    }
    names.reset(static_cast<char *>(std::malloc(static_cast<size_t>(want) + 1)));
    if (!names) return false;
    const ssize_t got = ::flistxattr(fd, names.get(), static_cast<size_t>(want));
    if (got >= 0) {
      size = static_cast<size_t>(got);
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// Gives the temporary the extended attributes of the file it replaces: its
// access ACL (or none: what a folder's default ACL gave the temporary is
// taken off) and the others, so that the same users may read and run it. A
// file capability is not carried: it was granted to the old content, and
// the system drops it whenever a file is written. false with errno set.
bool take_xattrs(int old_fd, int fd) {
  MallocPtr<char> names;
  size_t size = 0;
  if (!list_xattrs(old_fd, names, size)) return false;
  bool had_acl = false;
  for (size_t at = 0; at < size;) {
    const char *name = names.get() + at;
    const size_t len = strnlen(name, size - at);
    at += len + 1;
    if (at > size) break;  // the list ends in a NUL; anything past it is not a name
    if (std::strcmp(name, "security.capability") == 0) continue;
    if (std::strcmp(name, kAccessAcl) == 0) had_acl = true;
    MallocPtr<char> value, current;
    size_t value_size = 0, current_size = 0;
    if (!read_xattr(old_fd, name, value, value_size)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    // What the temporary already has (a security label the system gave it)
    // is not set again, which may need a privilege.
    if (read_xattr(fd, name, current, current_size) && current_size == value_size &&
        std::memcmp(current.get(), value.get(), value_size) == 0)
      continue;
    if (::fsetxattr(fd, name, value.get(), value_size, 0) != 0) return false;
  }
  if (!had_acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP)
    return false;
  return true;
}

enum class Outcome { kWritten, kFailed, kNotReplaceable };

// The folder refuses a new entry, as opposed to running out of space.
bool refuses_entries(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOENT;
}

// An attribute that the process may not set, as opposed to a failing disk.
bool refuses_attribute(int err) {
  return err == EACCES || err == EPERM || err == ENOTSUP || err == EOPNOTSUPP;
}

// The file being replaced: a descriptor open on it and what it is.
struct OldFile {
  int fd;
  struct stat st;
};

// Writes the bytes to a temporary beside the name at `at` and renames it
// over that name; then syncs the folder, so that the new name survives a
// power cut too, and removes what killed writers of that file left. old is
// the file being replaced, or null for a new file, which gets what fopen
// "wb" would give it (0666 less the umask, the folder's default ACL).
// kNotReplaceable: no temporary can be made there, the name is a mount
// point, the folder is sticky and the file another user's, or the
// replacement could not keep the old file's owner, group or attributes;
// nothing was changed.
Outcome replace_file(const Place &at, const OldFile *old, const uint8_t *data, size_t size) {
  char tmp[NAME_MAX + 1];
  // Private until complete when it replaces a file whose bits come last.
  int fd = create_temp(at, old ? 0600 : 0666, tmp);
  if (fd < 0) return refuses_entries(errno) ? Outcome::kNotReplaceable : Outcome::kFailed;
  bool kept = !old || take_owner(fd, old->st);
  bool ok = kept && write_all(fd, data, size);
  if (ok && old && !take_xattrs(old->fd, fd)) {
    kept = !refuses_attribute(errno);
    ok = false;
  }
  ok = ok && (!old || ::fchmod(fd, old->st.st_mode & 07777) == 0) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::renameat(at.dir(), tmp, at.dir(), at.name()) == 0) {
    // Best effort: a folder that cannot be opened or synced still holds
    // the complete file under its name.
    const int folder = open_at(at.dir(), ".", O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
      const int synced = ::fsync(folder);
      static_cast<void>(synced);
      remove_dead_temps(folder, at);
    }
    return Outcome::kWritten;
  }
  const bool refused = !kept || (ok && (errno == EBUSY || errno == EPERM || errno == EACCES));
  ::unlinkat(at.dir(), tmp, 0);
  return refused ? Outcome::kNotReplaceable : Outcome::kFailed;
}

// An existing regular file, named by `at`.
bool write_regular(const Place &at, const OldFile &old, const uint8_t *data, size_t size) {
  Outcome outcome = replace_file(at, &old, data, size);
  if (outcome != Outcome::kNotReplaceable) return outcome == Outcome::kWritten;
  // A file that can be written but not replaced: a pseudo-file of /sys or
  // /proc, a file mounted on its own, one in a folder the process may not
  // write or a sticky one it does not own, one whose owner, group or ACL a
  // replacement could not keep. It is written in place (not atomically).
  int fd = open_at(at.dir(), at.name(), O_WRONLY | O_TRUNC);
  return fd >= 0 && write_in_place(fd, data, size);
}

// The file open for writing as fd, named by `at`: a regular file is
// replaced, anything else written in place. fd is closed.
bool write_opened(const Place &at, int fd, const uint8_t *data, size_t size) {
  OldFile old = {fd, {}};
  if (::fstat(fd, &old.st) != 0) {
    ::close(fd);
    return false;
  }
  if (!S_ISREG(old.st.st_mode)) return write_in_place(fd, data, size);
  const bool written = write_regular(at, old, data, size);
  ::close(fd);
  return written;
}

}  // namespace

bool write_whole_file(const char *path, const uint8_t *data, size_t size) {
  WriteSignalsBlocked signals;
  Place place;
  if (!place.open(AT_FDCWD, path)) return false;
  // Neither created nor truncated: this open only tells what the target is
  // and whether the process may write it.
  int fd = open_at(place.dir(), place.name(), O_WRONLY);
  struct stat link;
  const bool is_link = ::fstatat(place.dir(), place.name(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(link.st_mode);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    if (!is_link) return replace_file(place, nullptr, data, size) == Outcome::kWritten;
    // A dangling symbolic link: the file it names is created, through a
    // temporary in that file's folder; the link stays.
    Place target;
    bool exists = false;
    if (!follow_links(place, target, exists)) return false;
    if (exists) {
      errno = EEXIST;  // created meanwhile: written by a later call, not this one
      return false;
    }
    return replace_file(target, nullptr, data, size) == Outcome::kWritten;
  }
  if (!is_link) return write_opened(place, fd, data, size);
  // A device or FIFO behind the link is written through the descriptor the
  // kernel opened.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return write_opened(place, fd, data, size);
  ::close(fd);
  // Through a symbolic link the file it names is replaced, not the link:
  // the one the link names now, opened again without following a link put
  // in its place.
  Place target;
  bool exists = false;
  if (!follow_links(place, target, exists)) return false;
  if (!exists) {
    errno = ENOENT;
    return false;
  }
  fd = open_at(target.dir(), target.name(), O_WRONLY | O_NOFOLLOW);
  return fd >= 0 && write_opened(target, fd, data, size);
}

}  // namespace cc

// Device scenario of the host stand-in: a JSON file, named by
// $QELT_HOST_SCENARIO, that sets what the device answers. Every operation
// looks at the file's identity and times (stat); it is read again only when
// they changed, or while they are too recent to tell a change by, and parsed
// again only when its content changed. A file that cannot be used is
// reported once on stderr and makes every operation give its failure result
// until it changes; with $QELT_HOST_STRICT set it ends the process instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_support.hpp"
#include "host_util.hpp"

namespace qelt_host {

const char *const kOperationNames[] = {
#define QELT_OPERATION(name) "qelt_" #name,
#include "operations.def"
#undef QELT_OPERATION
};
const std::size_t kOperationCount = sizeof kOperationNames / sizeof kOperationNames[0];

namespace {

using json = nlohmann::json;

// Scenarios are small; a larger file is more likely a mistake than one.
constexpr std::size_t kMaxScenarioBytes = std::size_t{16} * 1024 * 1024;

// Numbers answered in order, one per call, the last one repeating.
struct Sequence {
  // Filled by sequence_at(), which adds at least one number; take() reads values[next] without a
  // check and relies on that.
  std::vector<int32_t> values;
  std::size_t next = 0;

  int32_t take() {
    int32_t v = values[next];
    if (next + 1 < values.size()) ++next;
    return v;
  }
};

// What one run of a command gives. The defaults count: a key left out of the JSON means status 0
// or no output.
struct Answer {
  int32_t status = 0;
  std::string output;
};

// One entry of "commands". Call::command() tries the rules in the order of the file and takes the
// first that matches, so an exact entry placed after a prefix that covers it is not reached.
struct CommandRule {
  bool prefix = false;
  std::string text;
  std::vector<Answer> answers;  // in order, the last one repeating
  std::size_t next = 0;

  // A prefix is compared byte by byte, not word by word: "ls" also matches "lsblk", and an empty
  // prefix matches every command. A command shorter than the prefix differs at its NUL and does
  // not match.
  bool matches(const char *command) const {
    return prefix ? std::strncmp(command, text.c_str(), text.size()) == 0 : text == command;
  }
};

// A side left empty here makes Call::disk() answer -1 for it; the machine's own value is not used
// instead.
struct DiskRule {
  std::optional<Sequence> total;
  std::optional<Sequence> free;
};

// The calls of one operation an injection hits, counted from 1.
struct Calls {
  bool every = false;
  std::set<uint64_t> listed;
  uint64_t from = 0;  // 0: none

  bool hits(uint64_t n) const {
    return every || (from != 0 && n >= from) || listed.find(n) != listed.end();
  }
};

// What a scenario injects into one operation, and how often it was called
// since the scenario was loaded.
struct Injections {
  Calls fail;
  Calls corrupt;
  uint64_t calls = 0;
};

// Where and why a scenario cannot be used.
struct Invalid {
  std::string place;
  std::string what;
};

}  // namespace

class Scenario {
 public:
  bool usable = false;
  std::map<std::string, Sequence, std::less<>> numbers;
  bool has_disks = false;
  std::map<std::string, DiskRule, std::less<>> disks;
  std::map<std::string, std::string, std::less<>> texts;
  std::vector<CommandRule> commands;
  bool fail_other_commands = false;
  std::map<std::string, Injections, std::less<>> injections;
  // Guards the positions in the sequences and the call counts.
  std::mutex mutex;
};

namespace {

// JSON Pointer of a member (RFC 6901), as schema validators name places.
std::string member(const std::string &parent, const std::string &key) {
  std::string out = parent + "/";
  for (char c : key)
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  return out;
}

// The index counts from zero, so the third command entry is "/commands/2".
std::string element(const std::string &parent, std::size_t index) {
  return parent + "/" + std::to_string(index);
}

// An integer in the range of the operations' results. A number with a zero
// fraction (3.0) is an integer, as JSON Schema counts it.
int32_t int32_at(const json &v, const std::string &place) {
  const char *what = "expected an integer from -2147483648 to 2147483647";
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > INT32_MAX) throw Invalid{place, what};
    return static_cast<int32_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) throw Invalid{place, what};
    return static_cast<int32_t>(i);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX) return static_cast<int32_t>(d);
  }
  throw Invalid{place, what};
}

const std::string &string_at(const json &v, const std::string &place) {
  if (!v.is_string()) throw Invalid{place, "expected a string"};
  return v.get_ref<const std::string &>();
}

const json::object_t &object_at(const json &v, const std::string &place) {
  if (!v.is_object()) throw Invalid{place, "expected an object"};
  return v.get_ref<const json::object_t &>();
}

const json::array_t &array_at(const json &v, const std::string &place, const char *what) {
  if (!v.is_array() || v.empty()) throw Invalid{place, what};
  return v.get_ref<const json::array_t &>();
}

// A number, or a non-empty list of numbers.
Sequence sequence_at(const json &v, const std::string &place) {
  Sequence s;
  if (!v.is_array()) {
    s.values.push_back(int32_at(v, place));
    return s;
  }
  const auto &list = array_at(v, place, "expected an integer or a non-empty list of integers");
  for (std::size_t i = 0; i < list.size(); ++i)
    s.values.push_back(int32_at(list[i], element(place, i)));
  return s;
}

Answer answer_at(const json &v, const std::string &place) {
  Answer a;
  for (const auto &[key, value] : object_at(v, place)) {
    std::string at = member(place, key);
    if (key == "status")
      a.status = int32_at(value, at);
    else if (key == "output")
      a.output = string_at(value, at);
    else
      throw Invalid{at, "unknown key (an answer has \"status\" and \"output\")"};
  }
  return a;
}

CommandRule command_at(const json &v, const std::string &place) {
  const auto &entry = object_at(v, place);
  CommandRule rule;
  bool named = false;
  bool single = false;
  Answer one;
  for (const auto &[key, value] : entry) {
    std::string at = member(place, key);
    if (key == "command" || key == "prefix") {
      if (named) throw Invalid{at, "an entry has either \"command\" or \"prefix\", not both"};
      named = true;
      rule.prefix = key == "prefix";
      rule.text = string_at(value, at);
    } else if (key == "status") {
      single = true;
      one.status = int32_at(value, at);
    } else if (key == "output") {
      single = true;
      one.output = string_at(value, at);
    } else if (key == "answers") {
      const auto &list = array_at(value, at, "expected a non-empty list of answers");
      for (std::size_t i = 0; i < list.size(); ++i)
        rule.answers.push_back(answer_at(list[i], element(at, i)));
    } else {
      throw Invalid{at,
                    "unknown key (an entry has \"command\" or \"prefix\", and "
                    "\"status\" and \"output\" or \"answers\")"};
    }
  }
  if (!named) throw Invalid{place, "an entry needs \"command\" (the exact text) or \"prefix\""};
  if (single && !rule.answers.empty())
    throw Invalid{place, "an entry has \"status\" and \"output\" or \"answers\", not both"};
  if (rule.answers.empty()) rule.answers.push_back(std::move(one));
  return rule;
}

bool known_operation(const std::string &name) {
  for (std::size_t i = 0; i < kOperationCount; ++i)
    if (name == kOperationNames[i]) return true;
  return false;
}

// The operations that hand back bytes or text, whose first byte "corrupt"
// flips; the others answer only numbers or statuses.
constexpr const char *kCorruptible[] = {
    "qelt_sysinfo_get_chip_id",
    "qelt_sysinfo_get_uuid",
    "qelt_sysinfo_get_uuid2mac",
    "qelt_system_with_res",
    "qelt_base64_encode",
    "qelt_base64_decode",
    "qelt_binfile_2base64",
    "qelt_md5_hash",
    "qelt_md5_hash_file",
    "qelt_hmac_md5_hash",
    "qelt_hmac_md5_hash_file",
    "qelt_rsa_decrypt",
    "qelt_strops_char2hexchar",
    "qelt_aes128_ecb_encrypt",
    "qelt_aes128_ecb_decrypt",
    "qelt_aes128_cbc_encrypt_buffer",
    "qelt_aes128_cbc_decrypt_buffer",
};

bool corruptible(const std::string &name) {
  for (const char *op : kCorruptible)
    if (name == op) return true;
  return false;
}

// A call number: an integer from 1 (the first call) on.
uint64_t call_number_at(const json &v, const std::string &place) {
  if (v.is_number_unsigned() && v.get<uint64_t>() >= 1) return v.get<uint64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::trunc(d) == d && d >= 1 && d <= 9007199254740992.0) return static_cast<uint64_t>(d);
  }
  throw Invalid{place, "expected a call number, an integer from 1"};
}

// An entry of "fail" or "corrupt": an operation's name (every call), or
// {"op": name, "calls": [n, ...]} or {"op": name, "from": n}, added to the
// calls the operation already has in the list key names.
void injection_at(const json &v, const std::string &place, const char *key, Scenario &s) {
  const bool corrupt = std::strcmp(key, "corrupt") == 0;
  std::string name;
  std::string name_at = place;
  Calls calls;
  if (v.is_string()) {
    name = v.get<std::string>();
    calls.every = true;
  } else if (v.is_object()) {
    bool named = false;
    for (const auto &[field, value] : v.get_ref<const json::object_t &>()) {
      std::string at = member(place, field);
      if (field == "op") {
        named = true;
        name = string_at(value, at);
        name_at = at;
      } else if (field == "calls") {
        const auto &list = array_at(value, at, "expected a non-empty list of call numbers");
        for (std::size_t i = 0; i < list.size(); ++i)
          calls.listed.insert(call_number_at(list[i], element(at, i)));
      } else if (field == "from") {
        calls.from = call_number_at(value, at);
      } else {
        throw Invalid{at, "unknown key (an entry has \"op\", and \"calls\" or \"from\")"};
      }
    }
    if (!named) throw Invalid{place, "an entry needs \"op\", the operation's name"};
    if (calls.listed.empty() == (calls.from == 0))
      throw Invalid{place,
                    "an entry has either \"calls\" or \"from\" (the name alone: every call)"};
  } else {
    throw Invalid{place, "expected an operation name or an entry with \"op\""};
  }
  if (!known_operation(name))
    throw Invalid{name_at, "unknown operation \"" + name + "\" (the names of qelt_device.h)"};
  if (corrupt && !corruptible(name))
    throw Invalid{name_at, "operation \"" + name +
                               "\" hands back no bytes or text to corrupt, only a number"};
  Calls &into = corrupt ? s.injections[name].corrupt : s.injections[name].fail;
  into.every = into.every || calls.every;
  into.listed.insert(calls.listed.begin(), calls.listed.end());
  if (calls.from != 0 && (into.from == 0 || calls.from < into.from)) into.from = calls.from;
}

void parse_into(const json &doc, Scenario &s) {
  if (!doc.is_object()) throw Invalid{"the top level", "expected an object"};
  for (const auto &[key, value] : doc.get_ref<const json::object_t &>()) {
    std::string at = member("", key);
    if (key == "uptime" || key == "totalmem" || key == "freemem" || key == "freecpu") {
      s.numbers[key] = sequence_at(value, at);
    } else if (key == "chipId" || key == "uuid" || key == "mac") {
      s.texts[key] = string_at(value, at);
    } else if (key == "disks") {
      s.has_disks = true;
      for (const auto &[path, disk] : object_at(value, at)) {
        std::string disk_at = member(at, path);
        DiskRule rule;
        for (const auto &[field, n] : object_at(disk, disk_at)) {
          std::string field_at = member(disk_at, field);
          if (field == "total")
            rule.total = sequence_at(n, field_at);
          else if (field == "free")
            rule.free = sequence_at(n, field_at);
          else
            throw Invalid{field_at, "unknown key (a disk has \"total\" and \"free\")"};
        }
        s.disks[path] = std::move(rule);
      }
    } else if (key == "commands") {
      if (!value.is_array()) throw Invalid{at, "expected a list of command entries"};
      for (std::size_t i = 0; i < value.size(); ++i)
        s.commands.push_back(command_at(value[i], element(at, i)));
    } else if (key == "otherCommands") {
      const std::string &mode = string_at(value, at);
      if (mode != "run" && mode != "fail") throw Invalid{at, "expected \"run\" or \"fail\""};
      s.fail_other_commands = mode == "fail";
    } else if (key == "fail" || key == "corrupt") {
      if (!value.is_array()) throw Invalid{at, "expected a list of operations"};
      for (std::size_t i = 0; i < value.size(); ++i)
        injection_at(value[i], element(at, i), key.c_str(), s);
    } else if (key == "$schema" || key == "description") {
      (void)string_at(value, at);
    } else {
      throw Invalid{at, "unknown key"};
    }
  }
  s.usable = true;
}

// "line 3, column 7" of a byte position in content.
std::string line_and_column(std::size_t byte, const std::string &content) {
  std::size_t line = 1;
  std::size_t column = 0;
  std::size_t end = byte < content.size() ? byte : content.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (content[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  if (column == 0) column = 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The reason of a JSON library message, without its "[json.exception...]"
// and "syntax error while parsing value - line 1, column 3: " parts.
std::string reason_of(const std::string &what) {
  std::size_t at = what.find("column ");
  std::size_t colon = at == std::string::npos ? at : what.find(": ", at);
  if (colon != std::string::npos) return what.substr(colon + 2);
  std::size_t bracket = what.rfind("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Builds the document from the JSON library's events, and refuses a key
// given twice in one object, which the library would let the last one win.
// Every fault the library finds (syntax, a number out of range) arrives in
// parse_error with its place, and is thrown as Invalid.
class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  explicit DocumentBuilder(const std::string &content) : content_(content) {}

  json take() { return std::move(root_); }

  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t &) override { return add(v); }
  bool string(string_t &v) override { return add(std::move(v)); }
  bool binary(binary_t &v) override { return add(json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t &k) override {
    Open &o = open_.back();
    if (!o.keys.insert(k).second)
      throw Invalid{member(o.place, k), "the key is given twice in this object"};
    o.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t byte, const std::string &,
                   const nlohmann::detail::exception &e) override {
    std::string where = line_and_column(byte, content_);
    if (dynamic_cast<const json::parse_error *>(&e) != nullptr)
      throw Invalid{"not JSON", where + ": " + reason_of(e.what())};
    throw Invalid{where, reason_of(e.what())};
  }

 private:
  struct Open {
    json *value;
    std::string place;
    std::set<std::string> keys;
    std::string key;
  };

  // Where the next value goes, and its place.
  json &slot(std::string &place) {
    if (open_.empty()) {
      place.clear();
      return root_;
    }
    Open &o = open_.back();
    if (o.value->is_array()) {
      place = element(o.place, o.value->size());
      o.value->push_back(nullptr);
      return o.value->back();
    }
    place = member(o.place, o.key);
    return (*o.value)[o.key];
  }

  bool add(json v) {
    std::string place;
    slot(place) = std::move(v);
    return true;
  }

  bool open(json v) {
    std::string place;
    json &at = slot(place);
    at = std::move(v);
    open_.push_back(Open{&at, std::move(place), {}, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  const std::string &content_;
  json root_;
  std::vector<Open> open_;
};

json parse_document(const std::string &content) {
  DocumentBuilder builder(content);
  json::sax_parse(content, &builder);
  return builder.take();
}

// What tells one version of a file from another without reading it.
struct Identity {
  int error = 0;  // errno of stat, 0 when it succeeded
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
  off_t size = 0;
  struct timespec mtim = {};
  struct timespec ctim = {};

  static Identity of(int error, const struct stat *st) {
    Identity id;
    id.error = error;
    if (st != nullptr) {
      id.dev = st->st_dev;
      id.ino = st->st_ino;
      id.mode = st->st_mode;
      id.size = st->st_size;
      id.mtim = st->st_mtim;
      id.ctim = st->st_ctim;
    }
    return id;
  }

  bool operator==(const Identity &o) const {
    return error == o.error && dev == o.dev && ino == o.ino && mode == o.mode && size == o.size &&
           mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec &&
           ctim.tv_sec == o.ctim.tv_sec && ctim.tv_nsec == o.ctim.tv_nsec;
  }
  bool operator!=(const Identity &o) const { return !(*this == o); }
};

Identity identity_of_path(const char *path) {
  struct stat st;
  if (::stat(path, &st) != 0) return Identity::of(errno != 0 ? errno : EIO, nullptr);
  return Identity::of(0, &st);
}

// A file changed this recently may still be being written, and a change
// within the same tick of the file system's clock leaves its times as they
// were: such a file is read at every operation, and while it cannot be used
// the scenario last read from it still answers.
constexpr time_t kSettleSeconds = 1;

bool recent(const struct timespec &t) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
  // A time in the future is not a write in progress.
  if (t.tv_sec > now.tv_sec || (t.tv_sec == now.tv_sec && t.tv_nsec > now.tv_nsec)) return false;
  time_t seconds = now.tv_sec - t.tv_sec;
  return seconds < kSettleSeconds || (seconds == kSettleSeconds && now.tv_nsec < t.tv_nsec);
}

struct FileRead {
  std::string error;  // empty when read
  std::string content;
  Identity identity;      // of the file read, from before the read
  bool changing = false;  // it changed while it was read, twice
};

// Reads a regular file of at most kMaxScenarioBytes once. O_NONBLOCK: a
// FIFO named by mistake must not hang the operation; it is refused below.
// stable: false when the file changed while it was read.
FileRead read_once(const char *path, bool &stable) {
  FileRead r;
  stable = true;
  int raw;
  do {
    raw = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  UniqueFd fd(raw);
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
    r.error = std::strerror(errno);
    r.identity = Identity::of(errno != 0 ? errno : EIO, nullptr);
    return r;
  }
  r.identity = Identity::of(0, &st);
  if (!S_ISREG(st.st_mode)) {
    r.error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    return r;
  }
  char buf[8192];
  for (;;) {
    ssize_t n = read_some(fd.get(), buf, sizeof buf);
    if (n < 0) {
      r.error = std::strerror(errno);
      return r;
    }
    if (n == 0) break;
    if (r.content.size() + static_cast<std::size_t>(n) > kMaxScenarioBytes) {
      r.error = "it is larger than 16 MiB";
      r.content.clear();
      return r;
    }
    r.content.append(buf, static_cast<std::size_t>(n));
  }
  struct stat after;
  stable = ::fstat(fd.get(), &after) == 0 && Identity::of(0, &after) == r.identity;
  return r;
}

// Reads the file again once when it changed while it was read.
FileRead read_scenario_file(const char *path) {
  bool stable = false;
  FileRead r = read_once(path, stable);
  if (stable) return r;
  r = read_once(path, stable);
  r.changing = !stable;
  return r;
}

// What was last read, and the scenario made of it. Never destroyed, so that
// operations called while the process exits still find it.
struct Cache {
  std::mutex mutex;
  // Set while a scenario is cached, so that operations without one take no
  // lock.
  std::atomic<bool> active{false};
  bool loaded = false;
  std::string path;
  FileRead file;
  // The file is taken as unchanged while stat gives this identity; false
  // for a file changed too recently to tell by its times.
  bool trusted = false;
  // Shared ownership lets an operation finish with the scenario it started with while another
  // thread replaces it here.
  std::shared_ptr<Scenario> scenario;
};

Cache &cache() {
  static Cache *c = new Cache;
  return *c;
}

// The scenario every operation gets when none can be used.
std::shared_ptr<Scenario> unusable() {
  static const std::shared_ptr<Scenario> *s = new std::shared_ptr<Scenario>(new Scenario);
  return *s;
}

// The reason file cannot be used; empty when s was made of it.
std::string load_into(const FileRead &file, Scenario &s) {
  if (!file.error.empty()) return "cannot read it: " + file.error;
  try {
    parse_into(parse_document(file.content), s);
    return {};
  } catch (const Invalid &e) {
    return e.place + ": " + e.what;
  } catch (const json::exception &e) {
    return reason_of(e.what());
  }
}

void report_unusable(const char *path, const std::string &problem) {
  std::string message = std::string("cannot use scenario ") + path + ": " + problem;
  if (host_strict()) end_strict(message);
  report(message + "; every device operation fails until the file is fixed");
}

}  // namespace

bool host_strict() noexcept {
  const char *v = std::getenv("QELT_HOST_STRICT");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

[[noreturn]] void end_strict(const std::string &message) noexcept {
  report(message + "; QELT_HOST_STRICT is set: the process ends");
  ::_exit(kStrictExitStatus);
}

std::shared_ptr<Scenario> current_scenario() noexcept {
  try {
    const char *path = std::getenv("QELT_HOST_SCENARIO");
    Cache &c = cache();
    if (path == nullptr || *path == '\0') {
      if (c.active.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(c.mutex);
        c.loaded = false;
        c.scenario.reset();
        c.active.store(false, std::memory_order_release);
      }
      return nullptr;
    }
    Identity now = identity_of_path(path);
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      if (c.loaded && c.trusted && c.path == path && c.file.identity == now) return c.scenario;
    }
    FileRead file = read_scenario_file(path);
    bool settled = !file.changing && (file.identity.error != 0 || !recent(file.identity.ctim));
    std::lock_guard<std::mutex> lock(c.mutex);
    bool same_path = c.loaded && c.path == path;
    if (same_path && c.file.error == file.error && c.file.content == file.content) {
      c.file.identity = file.identity;
      c.trusted = settled;
      return c.scenario;
    }
    auto s = std::make_shared<Scenario>();
    std::string problem = load_into(file, *s);
    if (!problem.empty()) {
      // Being written in place: the last scenario of this file answers
      // until the new one is whole; it is read again at the next operation.
      if (same_path && c.scenario->usable && file.error.empty() &&
          (file.changing || recent(file.identity.mtim)))
        return c.scenario;
      report_unusable(path, problem);
    }
    c.scenario = std::move(s);
    c.path = path;
    c.file = std::move(file);
    c.trusted = settled;
    c.loaded = true;
    c.active.store(true, std::memory_order_release);
    return c.scenario;
  } catch (...) {
    // Out of memory: no answer may look like the device's.
    if (host_strict()) end_strict("cannot use the scenario: out of memory");
    return unusable();
  }
}

Injected scenario_injects(Scenario &s, const char *op) noexcept {
  Injected in;
  if (!s.usable) {
    in.fail = true;
    return in;
  }
  auto it = s.injections.find(op);
  if (it == s.injections.end()) return in;
  Injections &inj = it->second;
  std::lock_guard<std::mutex> lock(s.mutex);
  uint64_t n = ++inj.calls;
  in.fail = inj.fail.hits(n);
  in.corrupt = inj.corrupt.hits(n);
  return in;
}

void Call::corrupt(void *out, std::size_t n) noexcept {
  if (!corrupt_ || out == nullptr || n == 0) return;
  *static_cast<unsigned char *>(out) ^= 0x01;
  corrupted_ = true;
}

bool Call::scenario() const noexcept { return scenario_ && scenario_->usable; }

std::optional<int32_t> Call::number(const char *key) noexcept {
  if (!scenario()) return std::nullopt;
  auto it = scenario_->numbers.find(key);
  if (it == scenario_->numbers.end()) return std::nullopt;
  from_scenario_ = true;
  std::lock_guard<std::mutex> lock(scenario_->mutex);
  return it->second.take();
}

namespace {

// The length of text without the slashes it ends in, a lone "/" kept.
std::size_t without_final_slashes(std::string_view text) {
  std::size_t n = text.size();
  while (n > 1 && text[n - 1] == '/') --n;
  return n;
}

// True when the disk path contains path: the same path, or one below it
// ("/data" contains "/data/agent", not "/database"); final slashes do not
// count.
bool contains(std::string_view disk, std::string_view path) {
  if (disk.empty()) return path.empty();
  disk = disk.substr(0, without_final_slashes(disk));
  path = path.substr(0, without_final_slashes(path));
  if (path.compare(0, disk.size(), disk) != 0 || path.size() < disk.size()) return false;
  return path.size() == disk.size() || disk.back() == '/' || path[disk.size()] == '/';
}

}  // namespace

std::optional<int32_t> Call::disk(const char *path, bool total) noexcept {
  if (!scenario() || !scenario_->has_disks) return std::nullopt;
  from_scenario_ = true;
  if (path == nullptr) return -1;
  // The longest listed path that contains it answers, as the file system
  // mounted deepest does on a device.
  DiskRule *rule = nullptr;
  std::size_t longest = 0;
  for (auto &[disk, r] : scenario_->disks) {
    std::size_t len = without_final_slashes(disk);
    if ((rule == nullptr || len > longest) && contains(disk, path)) {
      rule = &r;
      longest = len;
    }
  }
  if (rule == nullptr) return -1;
  std::optional<Sequence> &values = total ? rule->total : rule->free;
  if (!values) return -1;
  std::lock_guard<std::mutex> lock(scenario_->mutex);
  return values->take();
}

std::optional<std::string> Call::text(const char *key) noexcept {
  if (!scenario()) return std::nullopt;
  auto it = scenario_->texts.find(key);
  if (it == scenario_->texts.end()) return std::nullopt;
  try {
    std::string value = it->second;
    from_scenario_ = true;
    return value;
  } catch (...) {
    fails_ = true;
    return std::nullopt;
  }
}

CommandAnswer Call::command(const char *command) noexcept {
  CommandAnswer a;
  if (fails_) {
    a.kind = CommandAnswer::Kind::fail;
    return a;
  }
  if (!scenario() || command == nullptr) return a;
  from_scenario_ = true;
  for (CommandRule &rule : scenario_->commands) {
    if (!rule.matches(command)) continue;
    std::lock_guard<std::mutex> lock(scenario_->mutex);
    const Answer &answer = rule.answers[rule.next];
    if (rule.next + 1 < rule.answers.size()) ++rule.next;
    try {
      a.output = answer.output;
    } catch (...) {
      a.kind = CommandAnswer::Kind::fail;
      fails_ = true;
      return a;
    }
    a.kind = CommandAnswer::Kind::answer;
    a.status = answer.status;
    return a;
  }
  // A command no entry matches runs on this machine, or is refused: a
  // failure result, traced as one.
  from_scenario_ = false;
  fails_ = scenario_->fail_other_commands;
  if (fails_) a.kind = CommandAnswer::Kind::fail;
  return a;
}

}  // namespace qelt_host

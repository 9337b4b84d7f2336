// Writing a whole buffer to a file without losing the old content on failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cc {

// Writes size bytes to the file at path; true when all of them arrived.
//
// A regular file, or a new one, is replaced whole: the bytes go to a
// temporary file in the same directory, which is synced and then renamed over
// the target, keeping an existing file's owner, group, permission bits,
// access ACL and other extended attributes (not a file capability); the
// directory is synced after the rename, and temporaries of this file that
// writers killed on this host left behind are removed. On any failure the
// temporary is removed and the target is left as it was. A symbolic link is
// followed, each link read in the folder that holds it: its target is
// replaced (or created, for a dangling link), the link stays. An existing
// file that the process may not open for writing is refused, as an in-place
// write would be. One that can be written but not replaced (its directory
// refuses new entries or is sticky and the file another user's, the process
// cannot give a replacement the file's owner, group or attributes, it is a
// mount point, a pseudo-file of /sys or /proc) is truncated and written in
// place.
//
// Anything else (a device, a FIFO) is opened without O_CREAT or O_TRUNC and
// written in place. A reader that goes away or the file size limit give
// false, never SIGPIPE or SIGXFSZ.
bool write_whole_file(const char *path, const uint8_t *data, size_t size);

}  // namespace cc

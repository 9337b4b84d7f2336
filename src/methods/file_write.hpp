// Writing a whole buffer to a file without losing the old content on failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cc {

// Writes size bytes to the file at path; true when all of them arrived.
//
// A regular file, or a new one, is replaced whole: the bytes go to a
// temporary file in the same directory, which is synced and then renamed over
// the target, keeping an existing file's permission bits (and its owner where
// the process may set it). On any failure the temporary is removed and the
// target is left as it was. A symbolic link is followed: its target is
// replaced, the link stays. An existing file that the process may not open
// for writing is refused, as an in-place write would be. One that can be
// written but not replaced (its directory refuses new entries, it is a
// mount point, a pseudo-file of /sys or /proc) is truncated and written in
// place.
//
// Anything else (a device, a FIFO) is opened without O_CREAT or O_TRUNC and
// written in place. A reader that goes away gives false, never SIGPIPE.
bool write_whole_file(const char *path, const uint8_t *data, size_t size);

}  // namespace cc

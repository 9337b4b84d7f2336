// Hooks on malloc, calloc and free of the module's code in the unit tests
// (the test binary links with --wrap for them): injected allocation failures,
// the sizes of buffers the module allocates, and checks that buffers holding
// secrets are zero when the module frees them. Single-threaded use.
#pragma once

#include <cstddef>

namespace alloc_hooks {

// From now on, every malloc or calloc of exactly `size` bytes fails (0: none).
void fail_size(size_t size);

// Records the requested size of allocations from now on, until reset(); the
// most recent few dozen are kept.
void record_sizes();
// The size requested for the live allocation p, or 0 when it was not recorded.
size_t requested_size(const void *p);

// Watches the n bytes at p, a live allocation that holds a secret: when it is
// freed, whether all of them were zero is counted.
void watch_secret(const void *p, size_t n);
// From now on, every allocation of exactly `size` bytes is watched as a
// secret of that size (0: none): for buffers the module makes itself.
void watch_size(size_t size);
struct Secrets {
  int wiped = 0;  // freed with every byte zero
  int dirty = 0;  // freed with a byte left
  int live = 0;   // watched and not yet freed
};
Secrets secrets();

// Back to plain malloc and free, nothing watched or recorded.
void reset();

}  // namespace alloc_hooks

/*
 * Fails chosen allocation sizes, remembers requested ones and inspects watched blocks as they are
 * freed. The malloc and calloc wrappers test the failing size first, then hand the real result to
 * allocated(), which enters it in fixed tables; __wrap_free looks the pointer up there. All of
 * them share unlocked globals, which stay in force until reset().
 */
#include "alloc_hooks.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void __real_free(void *p);
}

namespace alloc_hooks {
namespace {

// Fixed tables: the hooks must not allocate themselves. Sizes are kept for
// the most recent allocations only (the engine allocates too, all the time).
constexpr int kSlots = 256;
constexpr int kRecent = 64;
struct Slot {
  const void *p;
  size_t n;
};

size_t g_fail_size = 0;
size_t g_watch_size = 0;
bool g_recording = false;
Slot g_sizes[kRecent];
int g_next_size = 0;
Slot g_secrets[kSlots];
Secrets g_counts;

// A free slot has a null p, so searching for nullptr finds room for a new entry.
template <int N>
Slot *find(Slot (&table)[N], const void *p) {
  for (Slot &s : table)
    if (s.p == p) return &s;
  return nullptr;
}

void *allocated(void *p, size_t size) {
  if (p && size && size == g_watch_size) watch_secret(p, size);
  if (p && g_recording) {
    g_sizes[g_next_size] = Slot{p, size};
    // Wraps from 63 to 0, so the 65th recorded allocation takes the first slot again.
    g_next_size = (g_next_size + 1) % kRecent;
  }
  return p;
}

}  // namespace

void fail_size(size_t size) { g_fail_size = size; }
void watch_size(size_t size) { g_watch_size = size; }
void record_sizes() { g_recording = true; }

size_t requested_size(const void *p) {
  const Slot *s = p ? find(g_sizes, p) : nullptr;
  return s ? s->n : 0;
}

void watch_secret(const void *p, size_t n) {
  if (!p) return;
  if (Slot *free_slot = find(g_secrets, nullptr)) *free_slot = Slot{p, n};
  g_counts.live++;
}

Secrets secrets() { return g_counts; }

void reset() {
  g_fail_size = 0;
  g_watch_size = 0;
  g_recording = false;
  for (Slot &s : g_sizes) s = Slot{nullptr, 0};
  g_next_size = 0;
  for (Slot &s : g_secrets) s = Slot{nullptr, 0};
  g_counts = Secrets{};
}

}  // namespace alloc_hooks

using namespace alloc_hooks;

extern "C" {

void *__wrap_malloc(size_t size) {
  if (size && size == g_fail_size) return nullptr;
  return allocated(__real_malloc(size), size);
}

void *__wrap_calloc(size_t count, size_t size) {
  // The product is compared: calloc(4, 8) fails when the failing size is 32.
  if (count && size && count * size == g_fail_size) return nullptr;
  return allocated(__real_calloc(count, size), count * size);
}

void __wrap_free(void *p) {
  if (p && g_recording) {
    // Forgets the size, since malloc may hand out the same address again.
    if (Slot *s = find(g_sizes, p)) *s = Slot{nullptr, 0};
  }
  if (p && g_counts.live > 0) {
    if (Slot *s = find(g_secrets, p)) {
      // The bytes must be read before __real_free ends the block's life; one nonzero byte makes it
      // dirty.
      const auto *b = static_cast<const uint8_t *>(p);
      bool zero = true;
      for (size_t i = 0; i < s->n; i++) zero &= b[i] == 0;
      (zero ? g_counts.wiped : g_counts.dirty)++;
      g_counts.live--;
      *s = Slot{nullptr, 0};
    }
  }
  __real_free(p);
}

}  // extern "C"

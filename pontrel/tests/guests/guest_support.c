/*
 * Gives the guests what they need without a C library: an allocator, memory and string routines, a
 * text builder and a check counter. The append functions each return the address of the closing
 * zero, so calls nest to build one line. A failed check logs its line that way and raises a count
 * that check_result later turns into the frame's return value.
 */
#include "guest.h"

extern u8 __heap_base;
static u32 heap_top;
int first_allocation_size = -1;

// A bump allocator: the host's text deliveries and the scratch buffer are never freed.
EXPORT(allocate_vec_u8) u8* allocate_vec_u8(int size) {
  if (!heap_top) heap_top = (u32)&__heap_base;
  if (first_allocation_size < 0) first_allocation_size = size;
  const u32 p = (heap_top + 7u) & ~7u;
  const u32 end = p + (u32)size;
  const u32 have = (u32)__builtin_wasm_memory_size(0) * 65536u;
  // Missing bytes are rounded up to whole pages: one byte too few asks for one page. heap_top
  // moves only after growth succeeds, so a refused request leaves the heap as it was.
  if (end > have && __builtin_wasm_memory_grow(0, (end - have + 65535u) / 65536u) < 0) return 0;
  heap_top = end;
  return (u8*)p;
}

void* memcpy(void* dst, const void* src, size_t n) {
  u8* d = dst;
  const u8* s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void* memset(void* dst, int c, size_t n) {
  u8* d = dst;
  while (n--) *d++ = (u8)c;
  return dst;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

int bytes_equal(const void* a, const void* b, size_t n) {
  const u8* x = a;
  const u8* y = b;
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return 0;
  }
  return 1;
}

u32 memory_size(void) { return (u32)__builtin_wasm_memory_size(0) * 65536u; }

char* append_text(char* out, const char* text) {
  while (*text) *out++ = *text++;
  *out = 0;
  return out;
}

char* append_number(char* out, long long value) {
  char digits[24];
  int n = 0;
  unsigned long long v = value < 0 ? (unsigned long long)(-value) : (unsigned long long)value;
  if (value < 0) *out++ = '-';
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *out++ = digits[--n];
  *out = 0;
  return out;
}

int check_failures;

void check_failed(int line) {
  char text[48];
  append_number(append_text(text, "check failed at line "), line);
  console_error(text);
  ++check_failures;
}

// The result is negative whatever the count: no failures give -1, three give -4.
int check_result(void) { return -1 - check_failures; }

// The checking variants of a few C library functions that Debian's static ncursesw and tinfo
// call, because they were compiled against glibc with _FORTIFY_SOURCE. musl has the plain
// functions only. The checks themselves guard code that is not ours; the plain function is what
// the caller asked for.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

int __fprintf_chk(FILE* stream, int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  const int result = vfprintf(stream, format, args);
  va_end(args);
  return result;
}

int __vfprintf_chk(FILE* stream, int flag, const char* format, va_list args) {
  (void)flag;
  return vfprintf(stream, format, args);
}

// `objectSize` is (size_t)-1 when the caller's compiler did not know the buffer's size, which is
// no limit at all, so vsprintf and not vsnprintf (musl refuses sizes above INT_MAX).
int __sprintf_chk(char* buffer, int flag, size_t objectSize, const char* format, ...) {
  (void)flag;
  (void)objectSize;
  va_list args;
  va_start(args, format);
  const int result = vsprintf(buffer, format, args);
  va_end(args);
  return result;
}

int __vsnprintf_chk(char* buffer, size_t size, int flag, size_t objectSize, const char* format,
                    va_list args) {
  (void)flag;
  (void)objectSize;
  return vsnprintf(buffer, size, format, args);
}

void* __memcpy_chk(void* destination, const void* source, size_t count, size_t objectSize) {
  (void)objectSize;
  return memcpy(destination, source, count);
}

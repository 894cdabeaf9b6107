#ifndef VORN_COMMON_SAFECOPY_H
#define VORN_COMMON_SAFECOPY_H

// Bounded copies into fixed-size buffers. Each wrapper forwards to the Safe C
// library's function of the same name and returns its result unchanged: 0 on
// success, the library's error code otherwise. Callers pass their own source
// file name and line; they are accepted for diagnostics and not used.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int _VL_memcpy(void* dest, size_t destSize, const void* src, size_t count, const char* file, int line);
int _VL_strcpy(char* dest, size_t destSize, const char* src, const char* file, int line);
int _VL_strncpy(char* dest, size_t destSize, const char* src, size_t count, const char* file, int line);
int _VL_strcat(char* dest, size_t destSize, const char* src, const char* file, int line);
int _VL_strncat(char* dest, size_t destSize, const char* src, size_t count, const char* file, int line);

#ifdef __cplusplus
}
#endif

#endif

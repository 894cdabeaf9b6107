/*
 * Forwards five bounds-checked copy and append calls to the safe string library's checking
 * functions and returns their error code unchanged, zero meaning success. The last two arguments
 * of each entry point are ignored.
 */
#include "safecopy.h"

extern "C" {
#include <safe_mem_lib.h>
#include <safe_str_lib.h>
}

// The library is told nothing about the objects' real sizes: the sizes the
// caller states are the only bounds.

extern "C" int _VL_memcpy(void* dest, size_t destSize, const void* src, size_t count, const char*, int)
{
    return _memcpy_s_chk(dest, destSize, src, count, BOS_UNKNOWN, BOS_UNKNOWN);
}

extern "C" int _VL_strcpy(char* dest, size_t destSize, const char* src, const char*, int)
{
    return _strcpy_s_chk(dest, destSize, src, BOS_UNKNOWN);
}

extern "C" int _VL_strncpy(char* dest, size_t destSize, const char* src, size_t count, const char*, int)
{
    return _strncpy_s_chk(dest, destSize, src, count, BOS_UNKNOWN, BOS_UNKNOWN);
}

extern "C" int _VL_strcat(char* dest, size_t destSize, const char* src, const char*, int)
{
    // destSize is the size of the whole buffer, counting the text already there and the NUL, not
    // the room left.
    return _strcat_s_chk(dest, destSize, src, BOS_UNKNOWN);
}

extern "C" int _VL_strncat(char* dest, size_t destSize, const char* src, size_t count, const char*, int)
{
    return _strncat_s_chk(dest, destSize, src, count, BOS_UNKNOWN, BOS_UNKNOWN);
}

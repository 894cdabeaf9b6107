#ifndef VORN_COMMON_RESOLVEDPATH_H
#define VORN_COMMON_RESOLVEDPATH_H

// A path's canonical name (every link on the way followed, "." and ".."
// gone), as realpath(3) gives it, for a fraction of its system calls:
// realpath reads every component of the path as a link, where this opens
// the path once for its place only (O_PATH: a device node is not opened,
// no driver is asked anything) and asks the kernel the name of what it
// opened. Without /proc it falls back on realpath.

#include <string>

namespace Common {

// True with the canonical name in `resolved`; false with errno set (the
// path or a folder on its way missing, a loop of links, ...).
bool resolvePath(const char* path, std::string& resolved);

}  // namespace Common

#endif

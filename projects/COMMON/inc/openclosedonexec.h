#ifndef VORN_COMMON_OPENCLOSEDONEXEC_H
#define VORN_COMMON_OPENCLOSEDONEXEC_H

// The one open every descriptor of the library passes, whether through the
// platform's Open (device nodes, sysfs and procfs files) or a walked name
// (images, outputs, the change lock, batch files, private files): each is
// closed on exec, so a program the caller's process starts inherits none.
//
// The open adds O_CLOEXEC itself. A caller asks for it all the same; one
// that does not is told to the check installed (a simulated machine ends
// the process there, naming the file), so that a route that forgets it is
// seen in the tests wherever it is.

#include <sys/types.h>

namespace Common {

// openat(2) with O_CLOEXEC added: a descriptor, or -1 with errno.
int openAt(int folder, const char* name, int flags, mode_t mode = 0);

// Told the name and flags of an open that did not ask for O_CLOEXEC.
typedef void (*InheritableOpenCheck)(const char* name, int flags);

// Installs `check` (null: none); answers the one it replaces.
InheritableOpenCheck setInheritableOpenCheck(InheritableOpenCheck check);

}  // namespace Common

#endif

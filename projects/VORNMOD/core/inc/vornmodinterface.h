#ifndef VORN_VORNMODINTERFACE_H
#define VORN_VORNMODINTERFACE_H

#include "vornmodnames.h"

namespace Interface {
namespace VORNMod {

// Stores the two module switches on the first call; later calls change
// nothing.
void InitializeModule(const bool& enableDebugXMLFile, const bool& enableProfiling);

bool debugXMLFileEnabled();
bool profilingEnabled();

unsigned int VersionMajor();
unsigned int VersionMinor();
unsigned int VersionBuild();
unsigned int VersionExternal();
unsigned int VersionInternal();
const char* BuildDate();
const char* SCMRevision();

}  // namespace VORNMod
}  // namespace Interface

#endif

/*
 * Keeps the module's two start-up switches and answers version queries. InitializeModule must run
 * first: it stores the switches and registers the creator for the tree delta event source, and the
 * getters then read the stored values.
 */
#include "vornmodinterface.h"

#include "eventbroker.h"
#include "eventsourcetreedeltanames.h"
#include "eventsourcevornmodtreedelta.h"
#include "vornmodversion.h"

namespace Interface {
namespace VORNMod {

// Both switches read false until InitializeModule has run.
bool m_enableDebugXMLFile = false;
bool m_enableProfiling = false;

namespace {
bool sModuleInitialized = false;
}

void InitializeModule(const bool& enableDebugXMLFile, const bool& enableProfiling)
{
    // The first call wins: after InitializeModule(true, false), a call with (false, true) returns
    // here, so the switches stay as they were and the event source is not registered again.
    if (sModuleInitialized)
        return;
    sModuleInitialized = true;
    m_enableDebugXMLFile = enableDebugXMLFile;
    m_enableProfiling = enableProfiling;
    RegisterEventSource(EventSourceTreeDelta::EVENT_SOURCE_VORNMOD_TREE_DELTA,
                        Common::shared_ptr<EventSourceCreatorBase>(
                            new EventSourceCreator<EventSourceVORNModTreeDelta>()));
}

bool debugXMLFileEnabled() { return m_enableDebugXMLFile; }
bool profilingEnabled() { return m_enableProfiling; }

unsigned int VersionMajor() { return vornmodversion::VERSION_MAJOR; }
unsigned int VersionMinor() { return vornmodversion::VERSION_MINOR; }
unsigned int VersionBuild() { return vornmodversion::VERSION_BUILD; }
unsigned int VersionExternal() { return vornmodversion::VERSION_EXTERNAL; }
unsigned int VersionInternal() { return vornmodversion::VERSION_INTERNAL; }
const char* BuildDate() { return vornmodversion::BUILD_DATE; }
const char* SCMRevision() { return vornmodversion::SCM_REVISION; }

}  // namespace VORNMod
}  // namespace Interface

#ifndef VORN_INTERFACECOMMANDMOD_H
#define VORN_INTERFACECOMMANDMOD_H

namespace Interface {
namespace CommandMod {

// Fills the controller buffer layout catalogue and stores the profiling
// switch on the first call; later calls change nothing.
void InitializeModule(bool const& enableProfiling);

// The profiling switch of the command layer.
bool profilingEnabled();

extern bool m_enableProfiling;

}  // namespace CommandMod
}  // namespace Interface

#endif

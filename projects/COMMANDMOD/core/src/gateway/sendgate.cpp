#include "sendgate.h"

#include <atomic>

namespace SendGate {

namespace {

std::atomic<Gate> g_gate{nullptr};
// Sends in progress on this thread (outermost first) and bypasses.
thread_local unsigned int t_depth = 0;

}  // namespace

void Set(Gate gate) { g_gate.store(gate); }

Entry::Entry(const void* transport, Core::Device* (*asDevice)(const void*)) : m_passed(true)
{
    const Gate gate = g_gate.load();
    if (t_depth++ != 0 || gate == nullptr)
        return;
    Core::Device* const device = asDevice(transport);
    if (device != nullptr)
        m_passed = gate(*device);
}

Entry::~Entry() { --t_depth; }

Bypass::Bypass() { ++t_depth; }

Bypass::~Bypass() { --t_depth; }

}  // namespace SendGate

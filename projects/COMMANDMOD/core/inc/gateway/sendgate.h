// The one place every command leaves for a device of the tree: each
// transport's send (the mix-ins of transportmixins.h and the forwarder of a
// device behind its controller) asks the gate before anything goes out.
//
// A change installs the gate for the length of its commands (a predicate:
// the layers above decide what proves a device); the gate is asked for the
// device object the command is addressed to, the outermost send of the
// thread: a drive's command forwarded to its controller is the drive's, and
// the controller's own send inside it is not asked again. A device's sends
// made from inside the gate (its identity read) are not asked either.
#ifndef VORN_COMMANDMOD_SENDGATE_H
#define VORN_COMMANDMOD_SENDGATE_H

namespace Core {
class Device;
}

namespace SendGate {

// True: the command may leave for `device`. Called on the sending thread.
typedef bool (*Gate)(Core::Device& device);

// Installs `gate` (null: none); process-wide.
void Set(Gate gate);

// One send of a transport; `transport` is the mix-in itself. Asks the gate
// when it is the outermost send of the thread and the transport belongs to
// a device of the tree.
class Entry {
public:
    template <class Transport>
    explicit Entry(const Transport* transport) : Entry(static_cast<const void*>(transport), &AsDevice<Transport>)
    {
    }
    ~Entry();
    bool passed() const { return m_passed; }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    // The transport's device is looked for only when the gate is asked:
    // most sends leave with no gate installed, or inside an outer send.
    Entry(const void* transport, Core::Device* (*asDevice)(const void*));
    template <class Transport>
    static Core::Device* AsDevice(const void* transport);
    bool m_passed;
};

// While alive on this thread, sends are not asked (the gate's own reads).
class Bypass {
public:
    Bypass();
    ~Bypass();
    Bypass(const Bypass&) = delete;
    Bypass& operator=(const Bypass&) = delete;
};

}  // namespace SendGate

#include "device.h"

template <class Transport>
Core::Device* SendGate::Entry::AsDevice(const void* transport)
{
    return dynamic_cast<Core::Device*>(const_cast<Transport*>(static_cast<const Transport*>(transport)));
}

#endif

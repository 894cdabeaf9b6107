/*
 * Listens for the event sent before a re-enumeration and advances the machine's script one step
 * when the device is a root other than the first one seen.
 */
#include "simscripthook.h"

#include "device.h"
#include "deviceeventsubscriber.h"
#include "vornmodnames.h"

namespace {

class ScriptStepper : public Core::DeviceEventSubscriber {
public:
    explicit ScriptStepper(Sim::Machine& machine) : m_machine(machine), m_first(nullptr) {}

    virtual void receiveDeviceEvent(Common::shared_ptr<Core::Device> device)
    {
        if (!device || !device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                  Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT))
            return;
        m_machine.KeepRevisions();
        // The first root is only remembered, and its repeats change nothing: roots A, A, B, B
        // advance the script twice, both times at B.
        if (m_first == nullptr)
            m_first = device.get();
        else if (device.get() != m_first)
            m_machine.AdvanceScript();
    }

private:
    Sim::Machine& m_machine;
    const Core::Device* m_first;
};

}  // namespace

void HookMachineScript(Sim::Machine& machine)
{
    // The stepper holds a reference to the machine, which must therefore outlive the subscription.
    Core::Device::AddDeviceEventSubscriber(Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE,
                                           Common::shared_ptr<Core::DeviceEventSubscriber>(new ScriptStepper(machine)));
}

#include "simscripthook.h"

#include "device.h"
#include "deviceeventsubscriber.h"
#include "vornmodnames.h"

namespace {

class ScriptStepper : public Core::DeviceEventSubscriber {
public:
    explicit ScriptStepper(Sim::Machine& machine) : m_machine(machine), m_seen(0) {}

    virtual void receiveDeviceEvent(Common::shared_ptr<Core::Device> device)
    {
        if (!device || !device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                  Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT))
            return;
        if (m_seen++ > 0)
            m_machine.AdvanceScript();
    }

private:
    Sim::Machine& m_machine;
    unsigned long m_seen;
};

}  // namespace

void HookMachineScript(Sim::Machine& machine)
{
    Core::Device::AddDeviceEventSubscriber(Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE,
                                           Common::shared_ptr<Core::DeviceEventSubscriber>(new ScriptStepper(machine)));
}

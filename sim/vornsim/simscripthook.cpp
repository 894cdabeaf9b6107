/*
 * Listens for the event before a re-enumeration and uses each one from a mod root to restore kept
 * revisions, advance the script and, if asked, end the client.
 */
#include "simscripthook.h"

#include <atomic>
#include <csignal>

#include "device.h"
#include "deviceeventsubscriber.h"
#include "vornmodnames.h"

namespace {

std::atomic<bool> g_scriptEnded(false);

class ScriptStepper : public Core::DeviceEventSubscriber {
public:
    ScriptStepper(Sim::Machine& machine, bool endWithScript)
        : m_machine(machine), m_first(nullptr), m_endWithScript(endWithScript), m_looksAfter(0)
    {
    }

    virtual void receiveDeviceEvent(Common::shared_ptr<Core::Device> device)
    {
        if (!device || !device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                  Interface::VORNMod::ModRoot::ATTR_VALUE_TYPE_MOD_ROOT))
            return;
        m_machine.KeepRevisions();
        // The order of the conditions matters: AdvanceScript runs for every later root, and looks
        // are counted only once it returns false. With two steps, looks one and two apply them,
        // the third counts 1 and the fourth interrupts.
        if (m_first == nullptr)
            m_first = device.get();
        else if (device.get() != m_first && !m_machine.AdvanceScript() && m_endWithScript && ++m_looksAfter == 2) {
            // Set before the signal, so it already reads true when a handler runs.
            g_scriptEnded = true;
            std::raise(SIGINT);
        }
    }

private:
    Sim::Machine& m_machine;
    const Core::Device* m_first;
    bool m_endWithScript;
    unsigned int m_looksAfter;
};

}  // namespace

void HookMachineScript(Sim::Machine& machine, bool endWithScript)
{
    Core::Device::AddDeviceEventSubscriber(Interface::VORNMod::Event::ATTR_VALUE_DEVICE_EVENT_TYPE_BEFORE_REENUMERATE,
                                           Common::shared_ptr<Core::DeviceEventSubscriber>(new ScriptStepper(machine, endWithScript)));
}

bool ScriptEndedTheClient() { return g_scriptEnded.load(); }

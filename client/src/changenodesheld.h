#ifndef VORN_CLIENT_CHANGENODESHELD_H
#define VORN_CLIENT_CHANGENODESHELD_H

// From the discovery a command rests on to the end of the commands it sends
// after it: the nodes the discovery opened are held to the devices they
// named (changenodes.h), whether the command changes a device or only reads
// from it.

#include <string>

#include "changenodes.h"
#include "commandgateway.h"
#include "render.h"

namespace Client {

class ChangeNodesHeld
{
public:
    // With held false nothing is recorded or checked. Otherwise the replies
    // kept from earlier looks go first: one would stand in for the open of
    // its node, which the discovery then would not record (the change lock
    // empties them too).
    explicit ChangeNodesHeld(bool held) : m_held(held), m_passed(0)
    {
        if (!m_held)
            return;
        ForgetRepliesOfEarlierLooks();
        Core::SysMod::ChangeNodes::Record();
    }
    ~ChangeNodesHeld() { release(); }
    // Once the discovery is done: every later open of a node it opened is
    // checked.
    void hold()
    {
        if (m_held)
            Core::SysMod::ChangeNodes::Hold();
    }
    // The node refused while held ("" when none); checks end here.
    std::string release()
    {
        if (!m_held)
            return m_refused;
        m_refused = Core::SysMod::ChangeNodes::Refused();
        m_passed = Core::SysMod::ChangeNodes::PassedBeforeRefusal();
        Core::SysMod::ChangeNodes::Release();
        m_held = false;
        return m_refused;
    }
    // The commands sent before the refusal.
    unsigned long passed() const { return m_passed; }
    // Once released: what the refusal means for `what` (the operation on the
    // device, as given), in words; empty when no node was refused. A change
    // counts the commands "of the change", anything else "of the operation".
    std::string refusalWords(const std::string& what, bool change) const
    {
        if (m_refused.empty())
            return std::string();
        if (m_passed == 0)
            return what + ": nothing was sent: the device's node now names another device; run again";
        return what + " stopped: the device's node " + Render::printable(m_refused) + " now names another device; " +
               std::to_string(m_passed) + " command(s) of the " + (change ? "change" : "operation") +
               " had gone to the device discovered, nothing more was sent; run again";
    }

    ChangeNodesHeld(const ChangeNodesHeld&) = delete;
    ChangeNodesHeld& operator=(const ChangeNodesHeld&) = delete;

private:
    bool m_held;
    unsigned long m_passed;
    std::string m_refused;
};

}  // namespace Client

#endif

#ifndef VORN_CLIENT_SESSION_H
#define VORN_CLIENT_SESSION_H

#include <set>
#include <string>
#include <vector>

#include "device.h"
#include "deviceoperation.h"
#include "sharedptr.h"

namespace Client {

// One command's view of the system: starts the modules, takes the root and
// brings the tree up to date (there is no daemon: every command discovers
// afresh). Failures are thrown as CommandError.
class Session {
public:
    // Initialises the modules; debugXML asks the core to write its debug XML
    // dump of the tree after every re-enumeration. Each operation named in
    // activate is then activated for every device type that declared it,
    // before anything is discovered; a name that no type declared fails the
    // command (exit status 2) before any of them is activated.
    explicit Session(bool debugXML, const std::vector<std::string>& activate = std::vector<std::string>());

    // Re-enumerates the whole tree from the root.
    void discover();
    // Whether the last discovery's look is incomplete: something did not
    // answer (a listing or a read, whether what an earlier look found is
    // shown in its place or nothing is).
    bool incomplete() const { return m_incomplete; }

    Common::shared_ptr<Core::Device> root() const { return m_root; }

    // The one device the selector names: its unique id, /dev node, PCI
    // address or serial number (see selector.h). With an operation, of
    // several devices named (a node several share) the one that takes the
    // operation (offers it, refuses it with a reason, or has it declared
    // for its type). None or several fail the command (exit status 2), the
    // several listed.
    Common::shared_ptr<Core::Device> device(const std::string& selector,
                                            const std::string& operation = std::string());

    // The named operation as the device offers it. An operation the device
    // does not offer yet is activated by name for the device's type when its
    // module declared it, and the device's operations are refreshed. device
    // is updated when that needs a new discovery.
    Common::shared_ptr<Core::DeviceOperation> operation(Common::shared_ptr<Core::Device>& device,
                                                        const std::string& name);

    // Whether an earlier command of this process took the core's switches
    // (the debug XML dump among them): they are taken once per process.
    static bool modulesTaken();

private:
    // Every module initialiser the client calls, in order, and the
    // operations to activate (a name no module declared is refused before
    // the core module takes debugXML).
    static void initializeModules(bool debugXML, const std::vector<std::string>& activate);

    Common::shared_ptr<Core::Device> m_root;
    bool m_incomplete = false;
};

}  // namespace Client

#endif

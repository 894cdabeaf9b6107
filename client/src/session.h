#ifndef VORN_CLIENT_SESSION_H
#define VORN_CLIENT_SESSION_H

#include <string>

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
    // dump of the tree after every re-enumeration.
    explicit Session(bool debugXML);

    // Re-enumerates the whole tree from the root.
    void discover();

    Common::shared_ptr<Core::Device> root() const { return m_root; }

    // The device whose unique id is uniqueId.
    Common::shared_ptr<Core::Device> device(const std::string& uniqueId);

    // The named operation as the device offers it. An operation the device
    // does not offer yet is activated by name for the device's type when its
    // module declared it, and the device's operations are refreshed. device
    // is updated when that needs a new discovery.
    Common::shared_ptr<Core::DeviceOperation> operation(Common::shared_ptr<Core::Device>& device,
                                                        const std::string& name);

private:
    // Every module initialiser the client calls, in order.
    static void initializeModules(bool debugXML);

    Common::shared_ptr<Core::Device> m_root;
};

}  // namespace Client

#endif

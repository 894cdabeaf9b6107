#ifndef VORN_SCHEMA_PORT_H
#define VORN_SCHEMA_PORT_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorport.h"

namespace Schema {

// One connector of an array controller, below the controller. Controller
// commands go through the parent.
class Port : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Port>,
             public BMICForwardDevice,
             public DeviceOperationRegistry<Port> {
public:
    // The text (the controller's handle) is not kept.
    Port(const std::string& handle, const unsigned short& number);
    virtual ~Port();

    // Same class and the same port number.
    virtual bool operator==(const Core::Device& other) const;
    // The controller's identity, ",Port:" and the number; "xxx" detached.
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    unsigned short portNumber() const { return m_number; }

    // Port-mode value names by connector-mode code (clamp the code to 0..3):
    // Veldra, HBA, mixed, unknown.
    static const char* const sMode[4];
    static const char* const sPendingMode[4];

private:
    unsigned short m_number;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_UBMBACKPLANE_H
#define VORN_SCHEMA_UBMBACKPLANE_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorubmbackplane.h"

namespace Schema {

// One UBM-managed backplane behind an enclosure processor, known by its key
// under the SEP ("<SEP device number>:<position>"). Identity: the
// controller's, ",UBMBackplane:" and the key ("xxx" while detached).
class UBMBackplane
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, UBMBackplane>,
      public BMICForwardDevice,
      public DeviceOperationRegistry<UBMBackplane> {
public:
    // The SEP's handle is accepted and not used.
    UBMBackplane(const std::string& handle, std::string& backplaneId);
    virtual ~UBMBackplane();

    // Another backplane with the same key: a rediscovered backplane merges
    // into the one its SEP already has.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    const std::string& backplaneId() const { return m_backplaneId; }

private:
    std::string m_backplaneId;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_SLOT_H
#define VORN_SCHEMA_SLOT_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorslot.h"

namespace Schema {

// One expansion slot of the server, known by its SMBIOS designation.
// Identity: "Slot:" and the designation (the server's is not part of it).
class Slot : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Slot>,
             public BMICForwardDevice,
             public DeviceOperationRegistry<Slot> {
public:
    explicit Slot(std::string designation);
    virtual ~Slot();

    // Another slot with the same designation.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    std::string UniqueID() const { return m_slotId; }

private:
    std::string m_slotId;
};

} // namespace Schema

#endif

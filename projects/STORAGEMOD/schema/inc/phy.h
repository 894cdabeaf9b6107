#ifndef VORN_SCHEMA_PHY_H
#define VORN_SCHEMA_PHY_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorphy.h"

namespace Schema {

// One phy of an expander, drive, tape drive or enclosure processor behind
// an array controller; described only, never acted on.
class Phy : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Phy>,
            public BMICForwardDevice,
            public DeviceOperationRegistry<Phy> {
public:
    // Publishes the type and ATTR_NAME_PHY_NUMBER.
    explicit Phy(const unsigned short& number);
    virtual ~Phy();

    // Same class and the same phy number.
    virtual bool operator==(const Core::Device& other) const;
    // The parent's identity (none while detached), ",PY:" and the number.
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    unsigned short phyIndex() const { return m_number; }

private:
    unsigned short m_number;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_TAPEDRIVE_H
#define VORN_SCHEMA_TAPEDRIVE_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitortapedrive.h"

namespace Schema {

// One tape (or other sequential, write-once or optical) device behind an
// array controller, below the controller or a drive cage.
class TapeDrive : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, TapeDrive>,
                  public BMICForwardDevice,
                  public ConcreteSCSIDevice,
                  public DeviceOperationRegistry<TapeDrive> {
public:
    // Publishes the type and the device number.
    TapeDrive(const std::string& handle, const unsigned short& number);
    virtual ~TapeDrive();

    // Same class and the same number.
    virtual bool operator==(const Core::Device& other) const;
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    // Storage system identity, ",TD:" and the number.
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    unsigned short tapeDriveNumber() const { return m_number; }

protected:
    bool isTapeDrive() const override { return true; }

private:
    unsigned short m_number;
};

} // namespace Schema

#endif

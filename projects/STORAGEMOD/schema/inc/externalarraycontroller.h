#ifndef VORN_SCHEMA_EXTERNALARRAYCONTROLLER_H
#define VORN_SCHEMA_EXTERNALARRAYCONTROLLER_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorexternalarraycontroller.h"

namespace Schema {

// A controller inside an external enclosure, reached by an array controller
// over its external ports: SCSI commands to its own handle, controller
// commands through the parent.
class ExternalArrayController : public Common::CloneableInherit<Core::DeviceComposite,
                                                                Common::shared_ptr<Core::Device>,
                                                                ExternalArrayController>,
                                public BMICForwardDevice,
                                public ConcreteSCSIDevice,
                                public DeviceOperationRegistry<ExternalArrayController> {
public:
    // Publishes the type and ATTR_NAME_DEVICE_NUMBER (bmicIndex()).
    explicit ExternalArrayController(const std::string& handle);
    virtual ~ExternalArrayController();

    // Same class and handles naming the same device (base id and protocol
    // address).
    virtual bool operator==(const Core::Device& other) const;
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    // Storage system identity, ",EAC:", the index and the remote box index
    // (or "noRemoteBoxIndex").
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    // The controller's index in controller commands: the device-index field
    // of its handle.
    unsigned short bmicIndex() const;
};

} // namespace Schema

#endif

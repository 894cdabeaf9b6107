#ifndef VORN_SCHEMA_HOSTBUSADAPTER_H
#define VORN_SCHEMA_HOSTBUSADAPTER_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "recordedidentity.h"
#include "transportmixins.h"
#include "visitorhostbusadapter.h"

namespace Schema {

// A storage adapter that is not an array controller (CSMI adapter, NVMe
// device, other host adapter), below the root. SCSI and SMP commands only.
// Its identity follows the attributes discovery publishes on it, so it is
// compared only after they are published.
class HostBusAdapter
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, HostBusAdapter>,
      public ConcreteSCSIDevice,
      public RecordedIdentity,
      public DeviceOperationRegistry<HostBusAdapter> {
public:
    explicit HostBusAdapter(const std::string& handle);
    virtual ~HostBusAdapter();

    // Same class and the same identity text.
    virtual bool operator==(const Core::Device& other) const;
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    // "HBA:" and the first identifying attribute present (node name CRC,
    // port WWN, SAS address, PCI location, ids, marketing name), else
    // ":Fallthru:".
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_EXPANDER_H
#define VORN_SCHEMA_EXPANDER_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorexpander.h"

namespace Schema {

// One SAS expander below an array controller or an enclosure, known by its
// device handle. Identity: the storage system's, ",E:" and the expander's
// device index.
class Expander : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Expander>,
                 public BMICForwardDevice,
                 public ConcreteSCSIDevice,
                 public DeviceOperationRegistry<Expander> {
public:
    explicit Expander(const std::string& handle);
    virtual ~Expander();

    // Another expander whose handle names the same device.
    virtual bool operator==(const Core::Device& other) const;
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    // The index under which controller commands address the expander.
    unsigned short bmicIndex() const;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_SEP_H
#define VORN_SCHEMA_SEP_H

#include "recordedidentity.h"
#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorsep.h"

namespace Schema {

// One storage enclosure processor, known by its device handle: below an
// array controller, an enclosure, or an enclosure of a host bus adapter.
// SCSI and SES commands go straight to it; controller commands climb to the
// controller. The flash operations also build short-lived SEPs that never
// join the tree. Identity: the storage system's, ",S:" and the device index,
// or the identifier text given at construction (a SAS address).
class SEP : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, SEP>,
            public BMICForwardDevice,
            public ConcreteSCSIDevice,
            public ConcreteCSMIDevice,
            public RecordedIdentity,
            public DeviceOperationRegistry<SEP> {
public:
    SEP(const std::string& handle, bool useIdentifier, const std::string& identifier);
    virtual ~SEP();

    // Another SEP whose handle names the same device (base id and protocol
    // address); the identifier plays no part.
    virtual bool operator==(const Core::Device& other) const;
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    // The index under which controller commands address the SEP.
    unsigned short bmicIndex() const;

    // The SEP interface type of a code (unknown codes: simple).
    static std::string sepType(const unsigned char& code);
    // Product and firmware revision tests for the zoning features.
    bool SupportsStaticZoningModes() const;
    bool SupportSEPZoning() const;

private:
    bool m_useIdentifier;
    std::string m_identifier;
};

} // namespace Schema

#endif

#ifndef VORN_OPERATIONS_DISCOVERUBMBACKPLANE_H
#define VORN_OPERATIONS_DISCOVERUBMBACKPLANE_H

#include <string>

#include "bmiccommand.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "transportmixins.h"
#include "visitorsep.h"

struct _BACKPLANE_INFO;

namespace Schema {
class UBMBackplane;
}

namespace Operations {

// The UBM backplanes the controller reports behind an enclosure processor
// that says it has them: one child per descriptor (at most 32), keyed
// "<device number>:<position>". Each backplane carries its descriptor's
// attributes before it is handed over, so a rediscovered one passes them to
// the backplane its SEP keeps. Activated by the client.
class DiscoverUBMBackplane : public Schema::VisitorSEP, public Core::DeviceOperation {
public:
    DiscoverUBMBackplane();
    virtual ~DiscoverUBMBackplane();

    virtual Core::OperationReturn visit(Schema::SEP& sep);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Core::Device& sep, BMICDevice& bmic, ConcreteSCSIDevice& scsi);
    void CreateNewBackplane(Core::Device& sep, ConcreteSCSIDevice& scsi, const Common::copy_ptr<_BACKPLANE_INFO>& info,
                            unsigned short position);
    void PublishUBMBackplaneInfo(Schema::UBMBackplane* backplane, Core::Device& sep,
                                 const Common::copy_ptr<_BACKPLANE_INFO>& info, unsigned short position);
};

}  // namespace Operations

#endif

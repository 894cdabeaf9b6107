#ifndef VORN_OPERATIONS_DISCOVERSEP_H
#define VORN_OPERATIONS_DISCOVERSEP_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"
#include "visitorstorageenclosure.h"

namespace Schema {
class SEP;
}

namespace Operations {

// The enclosure processors: below an array controller those outside every
// box, below a controller's enclosure those its box lists (or, failing the
// list, those whose box index is the enclosure's), each identified through
// the controller; below an adapter's enclosure the processor enclosure
// discovery stored in it. Each gets its part versions and marketing name
// before it is handed over. Activated by the client.
class DiscoverSEP : public Schema::VisitorArrayController,
                    public Schema::VisitorStorageEnclosure,
                    public Core::DeviceOperation {
public:
    DiscoverSEP();
    virtual ~DiscoverSEP();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    virtual Core::OperationReturn visit(Schema::StorageEnclosure& enclosure);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Core::Device& parent, ConcreteBMICDevice& bmic, ConcreteSCSIDevice& scsi,
                                   const std::string& handle, const unsigned char& box, unsigned char sepCount,
                                   unsigned short* deviceNumbers);
    Core::OperationReturn publishSepInfo(Core::Device& parent, Common::shared_ptr<Core::Device> storageSystem,
                                         ConcreteBMICDevice& bmic, Schema::SEP* sep, const unsigned char& box,
                                         bool checkBox);
    // Part versions of the few enclosure models that report them, read from
    // the processor itself.
    void publishSubcomponentVersionInfo(Common::shared_ptr<Core::Device> sep);
    void publishSepMarketingName(Core::Device& sep);
};

}  // namespace Operations

#endif

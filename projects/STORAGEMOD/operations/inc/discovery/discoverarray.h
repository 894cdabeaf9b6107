#ifndef VORN_OPERATIONS_DISCOVERARRAY_H
#define VORN_OPERATIONS_DISCOVERARRAY_H

#include <list>
#include <string>

#include "array.h"
#include "deviceoperation.h"
#include "drivemaps.h"
#include "filter.h"
#include "list.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"

namespace Operations {

// The arrays of an array controller: every configured logical drive is read
// with its data, spare, active-spare, failed and original drives; logical
// drives that share a data drive form one array; arrays of the tree that no
// longer hold a logical drive are carried over after them. One failed
// command keeps the run's arrays out and is the result. Discovery never
// writes: a logical drive awaiting rapid parity initialisation on a
// controller without that support is left out of the run, uncounted.
class DiscoverArray : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    // One future array.
    struct _ArrayInfo {
        explicit _ArrayInfo(const BMICDevice& controller);
        LogicalDriveMap logicalDrives;
        PhysicalDriveMap dataDrives;
        PhysicalDriveMap transientDataDrives;
        PhysicalDriveMap spareDrives;
        PhysicalDriveMap activeSpares;
        PhysicalDriveMap failedDrives;
        Common::list<Schema::Array::LogicalDriveDetails> logicalDriveDetails;
        Schema::Array::ArraySpareType spareType;
        bool acceleratedIOMode;
    };
    typedef std::list<_ArrayInfo> GroupList;

    DiscoverArray();
    virtual ~DiscoverArray();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    Core::OperationReturn visit(Core::Device& controller, ConcreteBMICDevice& bmic, ConcreteSCSIDevice& scsi);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // The group that now holds `info`: the first group sharing a data drive
    // with it (merged into it unless keepSeparate), else a new group at the
    // end.
    static GroupList::iterator AddArrayInfoToList(const _ArrayInfo& info, GroupList& groups, const bool& keepSeparate);

    // Every physical drive at or below `start`.
    static Common::list<Common::shared_ptr<Core::Device> > physicalDriveFinder(Common::shared_ptr<Core::Device> start);
};

// Refuses controllers whose status is not OK, that perform online firmware
// activation, or that FilterControllerStatusHBAMode refuses.
class DiscoverArrayFilter : public Core::Filter {
public:
    virtual ~DiscoverArrayFilter();
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

// Refuses a controller in (or scheduled for) HBA mode, and a mixed-mode
// controller with a working drive whose ports do not match.
class FilterControllerStatusHBAMode : public Core::Filter {
public:
    virtual ~FilterControllerStatusHBAMode();
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

} // namespace Operations

#endif

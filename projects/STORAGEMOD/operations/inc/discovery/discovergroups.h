#ifndef VORN_OPERATIONS_DISCOVERGROUPS_H
#define VORN_OPERATIONS_DISCOVERGROUPS_H

#include <string>
#include <vector>

#include "bmiccommand.h"
#include "deviceoperation.h"
#include "drivemaps.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorlogicaldrive.h"

namespace Schema {
class LogicalDrive;
}

namespace Operations {

// What both group discoveries read: the data drives of the logical drive's
// array (ascending) and the controller's pair word of each. Pair words are
// kept for drives 0 to 255 (the reply's table); a data drive beyond that,
// or a word the reply did not carry, makes the reading unusable. False
// when there is no array above the drive, the command fails or the reading
// is unusable: no group is built then.
struct PairReading {
    std::vector<unsigned short> dataDrives;
    std::vector<unsigned short> pairWord;  // by drive number
    unsigned long long mapBits = 0;
};
// false when no pairs were read; `answered` false only when the controller
// did not answer the pairs command.
bool readPairs(Schema::LogicalDrive& drive, BMICDevice& bmic, PairReading& reading, bool& answered);

// Parity groups of RAID 50, 60, 10 and 10RIR logical drives.
class DiscoverParityGroup : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    DiscoverParityGroup();
    virtual ~DiscoverParityGroup();
    virtual Core::OperationReturn visit(Schema::LogicalDrive& drive);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Schema::LogicalDrive& drive, BMICDevice& bmic);
};

// Mirror groups of RAID 1, 1RIR, 10 and 10RIR logical drives: two halves,
// or three thirds for three-way mirroring.
class DiscoverMirrorGroup : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    DiscoverMirrorGroup();
    virtual ~DiscoverMirrorGroup();
    virtual Core::OperationReturn visit(Schema::LogicalDrive& drive);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    Core::OperationReturn discover(Schema::LogicalDrive& drive, BMICDevice& bmic);
};

}  // namespace Operations

#endif

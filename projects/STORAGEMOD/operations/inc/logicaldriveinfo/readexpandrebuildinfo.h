#ifndef VORN_OPERATIONS_READEXPANDREBUILDINFO_H
#define VORN_OPERATIONS_READEXPANDREBUILDINFO_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "visitorlogicaldrive.h"

namespace Schema {
class LogicalDrive;
}

namespace Operations {

// How far a running rebuild or expansion of one logical drive has come:
// the status is read afresh (past the command cache) and the blocks left
// and percent complete go onto the drive and into the result. Offered only
// while the logical drive read has found a rebuild or expansion.
class ReadExpandRebuildInfo : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    ReadExpandRebuildInfo();
    virtual ~ReadExpandRebuildInfo();
    virtual Core::OperationReturn visit(Schema::LogicalDrive& drive);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

}  // namespace Operations

#endif

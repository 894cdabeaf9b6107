#ifndef VORN_OPERATIONS_DISCOVERLOGICALDRIVE_H
#define VORN_OPERATIONS_DISCOVERLOGICALDRIVE_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarray.h"

namespace Operations {

// The logical drives of an array. Normally they come from the details the
// array discovery stored in the array; when the re-enumeration started at
// this array, from the array's logical-drive map, each drive with the
// handle the system shows for its number (empty when hidden).
class DiscoverLogicalDrive : public Schema::VisitorArray, public Core::DeviceOperation {
public:
    DiscoverLogicalDrive();
    virtual ~DiscoverLogicalDrive();

    virtual Core::OperationReturn visit(Schema::Array& array);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

}  // namespace Operations

#endif

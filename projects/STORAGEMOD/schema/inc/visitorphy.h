#ifndef VORN_SCHEMA_VISITORPHY_H
#define VORN_SCHEMA_VISITORPHY_H

#include "operationreturn.h"

namespace Schema {

class Phy;

// Visitor interface of the operations that act on Phy devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorPhy {
public:
    virtual ~VisitorPhy() {}
    virtual Core::OperationReturn visit(Schema::Phy& device) = 0;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_VISITOREXPANDER_H
#define VORN_SCHEMA_VISITOREXPANDER_H

#include "operationreturn.h"

namespace Schema {

class Expander;

// Visitor interface of the operations that act on Expander devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorExpander {
public:
    virtual ~VisitorExpander() {}
    virtual Core::OperationReturn visit(Schema::Expander& device) = 0;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_VISITOREXTERNALARRAYCONTROLLER_H
#define VORN_SCHEMA_VISITOREXTERNALARRAYCONTROLLER_H

#include "operationreturn.h"

namespace Schema {

class ExternalArrayController;

// Visitor interface of the operations that act on ExternalArrayController devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorExternalArrayController {
public:
    virtual ~VisitorExternalArrayController() {}
    virtual Core::OperationReturn visit(Schema::ExternalArrayController& device) = 0;
};

} // namespace Schema

#endif

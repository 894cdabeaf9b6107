#ifndef VORN_SCHEMA_VISITORMIRRORGROUP_H
#define VORN_SCHEMA_VISITORMIRRORGROUP_H

#include "operationreturn.h"

namespace Schema {

class MirrorGroup;

// Visitor interface of the operations that act on MirrorGroup devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorMirrorGroup {
public:
    virtual ~VisitorMirrorGroup() {}
    virtual Core::OperationReturn visit(Schema::MirrorGroup& device) = 0;
};

} // namespace Schema

#endif

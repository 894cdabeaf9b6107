#ifndef VORN_OPERATIONS_DISCOVERREMOTEVOLUMES_H
#define VORN_OPERATIONS_DISCOVERREMOTEVOLUMES_H

#include <string>

#include "deviceoperation.h"
#include "list.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"

namespace Operations {

// One remote volume per external logical device the controller reports,
// identified by its unique id and volume number; never a failure.
class DiscoverRemoteVolumes : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverRemoteVolumes();
    virtual ~DiscoverRemoteVolumes();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // The volumes of the external devices' handles, handed to the controller.
    void discoverHandles(Core::Device& controller, const Common::list<std::string>& handles);
};

}  // namespace Operations

#endif

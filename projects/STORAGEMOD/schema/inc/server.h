#ifndef VORN_SCHEMA_SERVER_H
#define VORN_SCHEMA_SERVER_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorserver.h"

namespace Schema {

// Placeholder of the Server device class: type attribute, class-wide operation
// list and double dispatch only.
class Server : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Server>,
    public DeviceOperationRegistry<Server> {
public:
    Server();
    virtual ~Server();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif

#include "server.h"

#include "servernames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

Server::Server()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Server::ATTR_VALUE_TYPE_SERVER))));
}

Server::~Server() {}

bool Server::operator==(const Core::Device& other) const
{
    return dynamic_cast<const Server*>(&other) != nullptr && const_cast<Server*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string Server::toStringImpl() const { return std::string(); }

Core::OperationReturn Server::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorServer>(visitor, *this);
}

} // namespace Schema

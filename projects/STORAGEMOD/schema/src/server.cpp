/*
 * Models a server whose unique id serves both as the basis of equality and as the tail of its
 * identity text. That text names no parent, so it is the same wherever the server hangs in the
 * tree.
 */
#include "server.h"

#include "schemadispatch.h"
#include "servernames.h"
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
    const Server* server = dynamic_cast<const Server*>(&other);
    return server != nullptr && server->m_uniqueId == m_uniqueId;
}

std::string Server::toStringImpl() const
{
    return "SERVER:" + m_uniqueId;
}

Core::OperationReturn Server::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorServer>(visitor, *this);
}

} // namespace Schema

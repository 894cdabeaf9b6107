#ifndef VORN_SCHEMA_SERVER_H
#define VORN_SCHEMA_SERVER_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorserver.h"

namespace Schema {

// The machine itself, below the root, described from the firmware's SMBIOS
// tables. Identity: "SERVER:" and the SMBIOS product name.
class Server : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Server>,
               public DeviceOperationRegistry<Server> {
public:
    Server();
    virtual ~Server();

    // Another server with the same unique id.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    void SetUniqueID(std::string uniqueId) { m_uniqueId = uniqueId; }
    std::string UniqueID() const { return m_uniqueId; }

private:
    std::string m_uniqueId;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_TASKS_H
#define VORN_SCHEMA_TASKS_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitortasks.h"

namespace Schema {

// One background task of an array controller (the surface scan), known by
// its name. Identity: the controller's, ",Task:" and the name ("xxx" while
// detached).
class Tasks : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Tasks>,
              public BMICForwardDevice,
              public DeviceOperationRegistry<Tasks> {
public:
    // The controller's handle is accepted and not used.
    Tasks(const std::string& handle, std::string& taskName);
    virtual ~Tasks();

    // Another task with the same name: a rediscovered task merges into the
    // one its controller already has.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    const std::string& taskName() const { return m_taskName; }

private:
    std::string m_taskName;
};

} // namespace Schema

#endif

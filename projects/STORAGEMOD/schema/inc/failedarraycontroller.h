#ifndef VORN_SCHEMA_FAILEDARRAYCONTROLLER_H
#define VORN_SCHEMA_FAILEDARRAYCONTROLLER_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorfailedarraycontroller.h"

namespace Schema {

// An array controller the system reports but discovery could not bring up:
// it stands in the controller's place below the root with the status that
// discovery publishes on it. No command channel, no children.
class FailedArrayController
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, FailedArrayController>,
      public DeviceOperationRegistry<FailedArrayController> {
public:
    // id: the identity text the working controller would have had.
    explicit FailedArrayController(const std::string& id);
    virtual ~FailedArrayController();

    virtual bool operator==(const Core::Device& other) const;
    // "FAC:" and the identity text.
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

private:
    std::string m_id;
};

} // namespace Schema

#endif

// A controller command run for an operation from a device that is no
// longer below a controller: nothing is sent, and the operation fails.
#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "devicecomposite.h"
#include "vornmodnames.h"

#include <gtest/gtest.h>

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

class Orphan : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, Orphan>, public BMICForwardDevice
{
public:
    std::string toStringImpl() const override { return "ORPHAN"; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
};

TEST(DetachedForwarder, ControllerCommandIsAFailure)
{
    namespace Names = Interface::VORNMod::OperationReturn;
    Orphan orphan;
    Core::OperationReturn result;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    EXPECT_FALSE(DeviceCommandReturn::executeCommand(identify, orphan, result));
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_STATUS), Names::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(result.getValueFor(Names::ATTR_NAME_SCSI_COMMAND_STATUS), "0");
}

} // namespace

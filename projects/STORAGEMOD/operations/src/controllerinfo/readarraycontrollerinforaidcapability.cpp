// RAID level and strip-size capability of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "capability.h"
#include "arraycontroller.h"

namespace Operations {

Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::getRaidCapabilityPtr(Common::shared_ptr<Core::Device> /*device*/)
{
    return Common::shared_ptr<Core::Capability>(new Core::Capability());
}

void ReadArrayControllerInfo::publishStripInfo(Common::shared_ptr<Core::Capability>& /*raidClass*/, char const* /*level*/, unsigned short /*minimum*/, unsigned short /*maximum*/, std::string const& /*defaultText*/)
{
}

void ReadArrayControllerInfo::publishMinStripSize(Schema::ArrayController& /*controller*/, Identify const& /*identify*/)
{
}

}  // namespace Operations

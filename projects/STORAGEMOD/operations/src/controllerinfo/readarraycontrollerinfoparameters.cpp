// Controller parameters of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishParameterInfo(Core::Device& /*device*/, Identify const& /*identify*/, Common::copy_ptr<_CONTROLLER_PARAMETERS> const& /*parameters*/, Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& /*subsystem*/, std::string const& /*unused*/, SenseFeature const& /*senseFeature*/, bool /*featurePagesSupported*/)
{
}

}  // namespace Operations

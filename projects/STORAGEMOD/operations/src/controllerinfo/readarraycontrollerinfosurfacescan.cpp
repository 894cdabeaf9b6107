// Surface-scan and MNP status of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

const unsigned short ReadArrayControllerInfo::MNP_DEFAULT = 60;

void ReadArrayControllerInfo::publishSurfaceStatusInfo(Core::Device& /*device*/, Identify const& /*identify*/, Common::copy_ptr<_SURFACE_STATUS> const& /*surfaceStatus*/)
{
}

void ReadArrayControllerInfo::publishMNPStatusInfo(Core::Device& /*device*/, Identify const& /*identify*/, Common::copy_ptr<_MNP_STATUS> const& /*mnpStatus*/)
{
}

}  // namespace Operations

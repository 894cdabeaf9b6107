// Subsystem information of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishSubsystemSystemInfo(Schema::ArrayController& /*controller*/, Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& /*subsystem*/)
{
}

}  // namespace Operations

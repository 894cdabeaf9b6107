// Reboot status, drive-type counts, disabled configuration and abnormal logical drives of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishRebootStatus(Schema::ArrayController& /*controller*/, Identify const& /*identify*/)
{
}

void ReadArrayControllerInfo::publishDriveTypeCounts(Schema::ArrayController& /*controller*/)
{
}

void ReadArrayControllerInfo::publishDisabledConfigInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/)
{
}

void ReadArrayControllerInfo::checkForAbnormalLogicalDriveStatus(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, unsigned short /*logicalDriveCount*/)
{
}

}  // namespace Operations

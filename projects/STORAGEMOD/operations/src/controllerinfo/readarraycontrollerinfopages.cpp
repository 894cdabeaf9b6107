// RAID, drive, background, miscellaneous and connectivity pages of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishRAIDSupport(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishControllerConnectivityInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishPhysicalDriveInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishBackgroundInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishControllerMiscInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

}  // namespace Operations

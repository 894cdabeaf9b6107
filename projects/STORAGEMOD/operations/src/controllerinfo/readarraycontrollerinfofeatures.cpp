// The feature-page fan-out of the controller information read and its small page publishers. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

// The page publishers in their fixed order: later ones read what earlier
// ones published. None can stop the others.
void ReadArrayControllerInfo::publishControllerFeatureInfo(Schema::ArrayController& controller, Identify const& identify,
                                                           SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    publishCacheInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishLUCacheSupport(controller, identify, senseFeature, senseFeatureSupported);
    publishSoftwareRAIDInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishRAIDSupport(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerBackupInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerConnectivityInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerIOInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishPowerMode(controller, identify, senseFeature, senseFeatureSupported);
    publishWendraxoInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishPhysicalDriveInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishBackgroundInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerMiscInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishCommandInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishOOBSupport(controller, identify, senseFeature, senseFeatureSupported);
    publishIdentifyControllerSupportInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishControllerParamsInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishOFAStatusInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishNVMEInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishBackplaneDiscoveryProtocolInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishManufacturingDataInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishManagedSEDInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishSPDMInfo(controller, identify, senseFeature, senseFeatureSupported);
    publishIDPhysDriveInfo(controller, identify, senseFeature, senseFeatureSupported);
}

void ReadArrayControllerInfo::publishSoftwareRAIDInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishControllerIOInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishWendraxoInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishCommandInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishIdentifyControllerSupportInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishControllerParamsInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishOFAStatusInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishNVMEInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishBackplaneDiscoveryProtocolInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishManufacturingDataInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishSPDMInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishIDPhysDriveInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

}  // namespace Operations

// Backup power of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishControllerBackupInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishGreenBackupInfo(Core::Device& /*device*/, Common::copy_ptr<_CACHE_CONFIG_STATUS> const& /*cacheConfigStatus*/)
{
}

}  // namespace Operations

// Cache and accelerator state of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

bool ReadArrayControllerInfo::areCacheOperationsSupported(Identify const& /*identify*/, Common::copy_ptr<_CACHE_CONFIG_STATUS> const& /*cacheConfigStatus*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
    return false;
}

void ReadArrayControllerInfo::publishAcceleratorInfo(Schema::ArrayController& /*controller*/, Common::copy_ptr<_CACHE_CONFIG_STATUS> const& /*cacheConfigStatus*/, Identify const& /*identify*/, Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& /*subsystemParameters*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

}  // namespace Operations

// Cache size and read/write ratio of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishCacheSizeInfo(Schema::ArrayController& /*controller*/, Common::copy_ptr<_CACHE_CONFIG_STATUS> const& /*cacheConfigStatus*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/, bool /*splitCache*/)
{
}

void ReadArrayControllerInfo::publishCacheRatioInfo(Core::Device& /*device*/, Identify const& /*identify*/, Common::copy_ptr<_CACHE_CONFIG_STATUS> const& /*cacheConfigStatus*/)
{
}

void ReadArrayControllerInfo::GetReadWriteCachePercent(Common::copy_ptr<_CACHE_CONFIG_STATUS> const& /*cacheConfigStatus*/, unsigned char& /*readPercent*/, unsigned char& /*writePercent*/)
{
}

}  // namespace Operations

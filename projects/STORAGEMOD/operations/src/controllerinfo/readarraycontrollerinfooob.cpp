// Out-of-band management of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishOOBSupport(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

void ReadArrayControllerInfo::publishOOBInfo(Schema::ArrayController& /*controller*/)
{
}

}  // namespace Operations

// Encryption state of the controller information read. Not yet read: each publisher leaves the
// controller as it is.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"

namespace Operations {

void ReadArrayControllerInfo::publishEncryptionInfo(Schema::ArrayController& /*controller*/, Identify const& /*identify*/, SenseFeature const& /*senseFeature*/, bool /*senseFeatureSupported*/)
{
}

}  // namespace Operations

#include "sanitize.h"

#include "device.h"
#include "physicaldrive.h"

namespace Operations {

Sanitize::~Sanitize()
{
    mController = Common::shared_ptr<Core::Device>();
    mDevice = Common::shared_ptr<Core::Device>();
}

}  // namespace Operations

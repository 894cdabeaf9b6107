/*
 * A DeviceFinder whose recursive search ignores a null device and otherwise passes the device, the
 * result list and the direction on to walkFrom unchanged.
 */
#include "deleteddevicefinder.h"

#include "device.h"

namespace Core {

DeletedDeviceFinder::DeletedDeviceFinder(Common::shared_ptr<Core::Device> start) : DeviceFinder(start) {}

DeletedDeviceFinder::~DeletedDeviceFinder() {}

void DeletedDeviceFinder::recursiveFind(Common::shared_ptr<Core::Device> device,
                                        Common::list<Common::shared_ptr<Core::Device> >& found,
                                        EnDirection direction)
{
    if (!device)
        return;
    walkFrom(device, found, direction);
}

} // namespace Core

#ifndef VORN_CORE_DELETEDDEVICEFINDER_H
#define VORN_CORE_DELETEDDEVICEFINDER_H

#include "devicefinder.h"

namespace Core {

// A finder whose collecting search also examines, collects and walks
// through stale devices. Its first-match search is the base one.
class DeletedDeviceFinder : public DeviceFinder {
public:
    explicit DeletedDeviceFinder(Common::shared_ptr<Core::Device> start);
    virtual ~DeletedDeviceFinder();

    virtual void recursiveFind(Common::shared_ptr<Core::Device> device,
                               Common::list<Common::shared_ptr<Core::Device> >& found, EnDirection direction);
};

} // namespace Core

#endif

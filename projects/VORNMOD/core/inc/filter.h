#ifndef VORN_CORE_FILTER_H
#define VORN_CORE_FILTER_H

#include "filterreturn.h"
#include "list.h"
#include "sharedptr.h"

namespace Core {

class Device;

// Decides whether an operation applies to a device.
class Filter {
public:
    Filter();
    virtual ~Filter();

    // What applyImpl answers for the device.
    FilterReturn apply(Common::shared_ptr<Core::Device> device) const;

    virtual FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const = 0;

protected:
    Common::list<Common::shared_ptr<Core::Filter> > m_filters;
};

} // namespace Core

#endif

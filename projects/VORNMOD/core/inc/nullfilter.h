/*
 * Implements Filter's pure virtual applyImpl, giving a concrete filter for use where no device
 * should be refused.
 */
#ifndef VORN_CORE_NULLFILTER_H
#define VORN_CORE_NULLFILTER_H

#include "filter.h"

namespace Core {

// Allows every device.
class NullFilter : public Filter {
public:
    NullFilter();
    virtual ~NullFilter();
    virtual FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

} // namespace Core

#endif

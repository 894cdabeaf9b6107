/*
 * Passes the device to applyImpl and returns its verdict unchanged.
 */
#include "filter.h"

#include "device.h"

namespace Core {

Filter::Filter() {}

Filter::~Filter() {}

FilterReturn Filter::apply(Common::shared_ptr<Core::Device> device) const { return applyImpl(device); }

} // namespace Core

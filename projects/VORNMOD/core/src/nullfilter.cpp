/*
 * A filter that ignores its device and returns a default-constructed FilterReturn.
 */
#include "nullfilter.h"

#include "device.h"

namespace Core {

NullFilter::NullFilter() {}

NullFilter::~NullFilter() {}

FilterReturn NullFilter::applyImpl(Common::shared_ptr<Core::Device>) const { return FilterReturn(); }

} // namespace Core

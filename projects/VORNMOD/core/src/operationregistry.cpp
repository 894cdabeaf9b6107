/*
 * Holds just the out-of-line destructor of OperationRegistry, which does nothing itself.
 */
#include "operationregistry.h"

namespace Core {

OperationRegistry::~OperationRegistry() {}

} // namespace Core

#include "operationsource.h"

namespace Core {

OperationSource::~OperationSource() {}

} // namespace Core

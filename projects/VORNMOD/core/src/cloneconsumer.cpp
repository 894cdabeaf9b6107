#include "cloneconsumer.h"

namespace Core {

CloneConsumer::~CloneConsumer() {}

} // namespace Core

#ifndef VORN_STORAGEMOD_TASKSNAMES_H
#define VORN_STORAGEMOD_TASKSNAMES_H

// Name constants of the Tasks device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Tasks {
VORN_NAME(ATTR_VALUE_TYPE_TASK);
VORN_NAME(ATTR_NAME_TASK_NAME);
VORN_NAME(ATTR_NAME_TASK_TYPE);
VORN_NAME(ATTR_VALUE_TASK_TYPE_SURFACE_SCAN);
VORN_NAME(ATTR_NAME_TASK_STATUS);
VORN_NAME(ATTR_VALUE_TASK_STATUS_RUNNING);
VORN_NAME(ATTR_VALUE_TASK_STATUS_STOPPED);
VORN_NAME(ATTR_NAME_MANAGE_TASK_ACTION);
VORN_NAME(ATTR_VALUE_MANAGE_TASK_ACTION_START);
VORN_NAME(ATTR_VALUE_MANAGE_TASK_ACTION_STOP);
}  // namespace Tasks
}  // namespace StorageMod
}  // namespace Interface

#endif

#ifndef VORN_EVENTSOURCETREEDELTANAMES_H
#define VORN_EVENTSOURCETREEDELTANAMES_H

#include "vornmodnames.h"

// Names of the tree-delta event source: its registration name and the
// configuration attribute that asks for a poll interval (milliseconds, as a
// decimal text).
namespace Interface {
namespace VORNMod {
namespace EventSourceTreeDelta {
VORN_NAME(EVENT_SOURCE_VORNMOD_TREE_DELTA);
VORN_NAME(ATTR_NAME_POLL_INTERVAL_DELAY);
}  // namespace EventSourceTreeDelta
}  // namespace VORNMod
}  // namespace Interface

#endif

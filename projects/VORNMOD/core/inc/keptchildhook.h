// The hook a re-enumeration calls for each child a failed listing keeps
// from an earlier look (Device::keepListedBy), with its parent, once the
// parent holds this look's state. A layer above gives the child the node it
// is reached by on this look there (its old one may name another device
// now), or makes its commands refused where none can be established. One
// hook for the process; null (the default) calls nothing.
#ifndef VORN_CORE_KEPTCHILDHOOK_H
#define VORN_CORE_KEPTCHILDHOOK_H

namespace Core {

class Device;

typedef void (*KeptChildHook)(Device& parent, Device& child);
void setKeptChildHook(KeptChildHook hook);

} // namespace Core

#endif

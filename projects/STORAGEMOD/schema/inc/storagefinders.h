// Look-ups in the device tree that many storage operations share: the
// storage system, array controller or array above a device, and the logical
// drives or ports below it. Each searches by ATTR_NAME_TYPE with
// Core::DeviceFinder; the start device itself is always a candidate. Upward
// searches go through the parents to the root, downward searches through
// every descendant in the finder's walk order.
//
// They never fail: an empty pointer or an empty list means nothing was
// found, and the caller tests for it before use.
#ifndef VORN_OPERATIONS_STORAGEFINDERS_H
#define VORN_OPERATIONS_STORAGEFINDERS_H

#include "device.h"
#include "list.h"
#include "sharedptr.h"

// The nearest array controller above (or at) the device; without one the
// nearest host bus adapter; without one the nearest failed array controller.
Common::shared_ptr<Core::Device> storageSystemFinder(Common::shared_ptr<Core::Device> device);
// The nearest array controller, else the nearest failed array controller.
Common::shared_ptr<Core::Device> arrayControllerFinder(Common::shared_ptr<Core::Device> device);
// The nearest array.
Common::shared_ptr<Core::Device> arrayFinderUp(Common::shared_ptr<Core::Device> device);
// Every logical drive at or below the device.
Common::list<Common::shared_ptr<Core::Device> > logicalDriveFinder(Common::shared_ptr<Core::Device> device);
// Every port at or below the device.
Common::list<Common::shared_ptr<Core::Device> > controllerPortFinder(Common::shared_ptr<Core::Device> device);

#endif

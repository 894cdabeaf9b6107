// The controller status check that the flash, reset and staging operations'
// own filters apply first: the array controller at or above the device must
// report ATTR_NAME_STATUS OK, must not be locked for a missing encryption
// boot password and must not wait for the managed self-encrypting-drive
// controller password. The first refusal wins.
//
// A device with no array controller (nor failed array controller) at or
// above it has nothing these operations could be sent through: the verdict
// is unavailable, ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE.
#ifndef VORN_FLASH_FILTERCONTROLLERSTATUS_H
#define VORN_FLASH_FILTERCONTROLLERSTATUS_H

#include "filter.h"
#include "filterreturn.h"
#include "sharedptr.h"

class FilterControllerStatus : public Core::Filter {
public:
    virtual ~FilterControllerStatus();
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

// Only the two lock checks of the controller status check (locked for a
// missing encryption boot password, waiting for the controller password),
// for the operations that are offered on a controller whose status is not
// OK (its soft reset and its firmware flash, which can bring it back). A
// device without a controller above it passes.
Core::FilterReturn ControllerLockStatus(Common::shared_ptr<Core::Device> device);

// The controller status check, then the pending online firmware activation
// check (FilterOFAStatus with `refuseWhilePending`); the first refusal wins.
Core::FilterReturn ControllerStatusThenOFA(Common::shared_ptr<Core::Device> device, unsigned int refuseWhilePending);

// For an operation sent through `controller`, the array controller found
// for `device`: unavailable, not applicable (with `noControllerComment`)
// when there is none; otherwise the controller status check of `device`,
// then the pending online firmware activation check of `controller`.
Core::FilterReturn ControllerStatusThenOFA(Common::shared_ptr<Core::Device> device,
                                           Common::shared_ptr<Core::Device> controller,
                                           unsigned int refuseWhilePending, const char* noControllerComment);

#endif

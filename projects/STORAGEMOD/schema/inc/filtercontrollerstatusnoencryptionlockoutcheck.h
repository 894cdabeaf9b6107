// Refuses an operation unless the array controller above the device reports
// ATTR_NAME_STATUS ATTR_VALUE_STATUS_OK. A missing status counts as not OK,
// and so does a missing controller: a device with no array controller
// above it has no controller whose status could be OK. Encryption lock-out
// states are not looked at (the flash module's controller-status filter
// adds them).
#ifndef VORN_OPERATIONS_FILTERCONTROLLERSTATUSNOENCRYPTIONLOCKOUTCHECK_H
#define VORN_OPERATIONS_FILTERCONTROLLERSTATUSNOENCRYPTIONLOCKOUTCHECK_H

#include "filter.h"
#include "filterreturn.h"
#include "sharedptr.h"

class FilterControllerStatusNoEncryptionLockoutCheck : public Core::Filter {
public:
    virtual ~FilterControllerStatusNoEncryptionLockoutCheck();
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;
};

#endif

// Refuses an operation while the array controller above the device runs
// online firmware activation; with the pending flag set, also while the
// activation is only pending. Without a controller above the device (a
// host bus adapter's devices) it never refuses; neither does a failed
// controller, which carries no activation status.
#ifndef VORN_OPERATIONS_FILTEROFASTATUS_H
#define VORN_OPERATIONS_FILTEROFASTATUS_H

#include "filter.h"
#include "filterreturn.h"
#include "sharedptr.h"

class FilterOFAStatus : public Core::Filter {
public:
    explicit FilterOFAStatus(unsigned int refuseWhilePending = 0) : m_refuseWhilePending(refuseWhilePending) {}
    virtual ~FilterOFAStatus();

    void setRefuseWhilePending(unsigned int flag) { m_refuseWhilePending = flag; }

    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const;

private:
    unsigned int m_refuseWhilePending;
};

#endif

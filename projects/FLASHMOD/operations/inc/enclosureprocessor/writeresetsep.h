// Makes an enclosure processor activate the firmware it holds deferred
// (one data-less WRITE BUFFER mode 0Fh), which restarts it. Offered for
// resettable products only.
#ifndef VORN_FLASH_WRITERESETSEP_H
#define VORN_FLASH_WRITERESETSEP_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorsep.h"

namespace Operations {

class WriteResetSEP : public Schema::VisitorSEP, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteResetSEP();
    ~WriteResetSEP() override;
    Core::OperationReturn visit(Schema::SEP& sep) override;

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteResetSEPFilter : public Core::Filter {
public:
    ~WriteResetSEPFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif

// Pauses (98h) or resumes (99h) an array controller's background
// activity, or asks a CSMI host bus adapter's driver to pause or resume it
// for an enclosure processor or drive behind it.
#ifndef VORN_FLASH_WRITEBACKGROUNDACTIVITY_H
#define VORN_FLASH_WRITEBACKGROUNDACTIVITY_H

#include "capabilitypublisher.h"
#include "csmicommand.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorarraycontroller.h"
#include "visitornonveldraphysicaldrive.h"
#include "visitorsep.h"

namespace Operations {

class WriteBackgroundActivity : public Schema::VisitorArrayController,
                                public Schema::VisitorSEP,
                                public Schema::VisitorNonVeldraPhysicalDrive,
                                public Core::DeviceOperation,
                                public Core::CapabilityPublisher {
public:
    WriteBackgroundActivity();
    ~WriteBackgroundActivity() override;

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Core::OperationReturn visit(Schema::SEP& sep) override;
    Core::OperationReturn visit(Schema::NonVeldraPhysicalDrive& drive) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    // The CSMI path of an enclosure processor or drive.
    Core::OperationReturn visit(CSMIDevice& device);

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteBackgroundActivityFilter : public Core::Filter {
public:
    ~WriteBackgroundActivityFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif

// OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE: tells an array controller that
// keeps two firmware images to make the other one active (one controller
// command without data). Offered on a controller in order, not activating
// firmware online (a pending activation included), and not reporting that
// it lacks the recovery image.
#ifndef VORN_FLASH_WRITETOGGLEACTIVEROMIMAGE_H
#define VORN_FLASH_WRITETOGGLEACTIVEROMIMAGE_H

#include "arraycontroller.h"
#include "deviceoperation.h"
#include "filter.h"
#include "visitorarraycontroller.h"

namespace Operations {

class WriteToggleActiveRomImage : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    WriteToggleActiveRomImage();
    ~WriteToggleActiveRomImage() override;

    Core::OperationReturn visit(Schema::ArrayController& controller) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteToggleActiveRomImageFilter : public Core::Filter {
public:
    ~WriteToggleActiveRomImageFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif

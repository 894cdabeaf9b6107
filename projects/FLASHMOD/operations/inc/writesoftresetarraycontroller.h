// OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER: soft-resets an array
// controller (one controller command without data), typically so that a
// newly flashed image runs. Offered unless the controller is locked for a
// missing encryption boot password, waits for its controller password or
// is activating firmware online (a pending activation included).
//
// A controller that refuses the reset, or a node that could not be opened
// or reached (the controller is gone), is a failure with the command's
// status. A reset the controller took may tear the command down on its
// way back: an input/output error, a time-out or an interruption after the
// command was handed to the driver, with no answer from the controller,
// counts as the reset under way. As such an error may also have come
// before the command reached the controller, the controller is then
// identified again, with a pause before each try (through the platform's
// sleep), for at most kIdentifyAttempts tries: an answer is a success that
// keeps the low-level status in the result; none is a failure with the
// reason DEVICE_NOT_FOUND_AFTER_RESET.
#ifndef VORN_FLASH_WRITESOFTRESETARRAYCONTROLLER_H
#define VORN_FLASH_WRITESOFTRESETARRAYCONTROLLER_H

#include "arraycontroller.h"
#include "deviceoperation.h"
#include "filter.h"
#include "bmiccommand.h"
#include "visitorarraycontroller.h"

namespace Operations {

class WriteSoftResetArrayController : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    WriteSoftResetArrayController();
    ~WriteSoftResetArrayController() override;

    Core::OperationReturn visit(Schema::ArrayController& controller) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    // Whether the run tells of a command that reached the driver and was
    // cut short there without an answer, as a controller reset does.
    static bool IsResetUnderWay(const BmicCommand& command);

    static constexpr unsigned int kIdentifyAttempts = 30;
    static constexpr unsigned int kIdentifyPauseMs = 2000;

private:
    // Whether the controller answers an identify within the tries.
    static bool AnswersAfterReset(BMICDevice& controller);
};

class WriteSoftResetArrayControllerFilter : public Core::Filter {
public:
    ~WriteSoftResetArrayControllerFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif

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
// counts as the reset possibly under way.
//
// Success rests on what the controller shows. Its running and pending
// revisions are read (identify) before the reset, and after it, with a
// pause before each try (through the platform's sleep), for at most
// kIdentifyAttempts tries. No answer is a failure with the reason
// DEVICE_NOT_FOUND_AFTER_RESET. The image that was pending now running is
// the evidence of a reset. Without a pending image the controller shows
// nothing of a reset but its acceptance of the command: that acceptance is
// taken. Otherwise (an error on the way, or the pending image still
// pending) the result is a failure with the reason RESET_NOT_CONFIRMED.
// The result carries the revisions read (kRunningBefore, kRunningAfter,
// kPendingBefore).
#ifndef VORN_FLASH_WRITESOFTRESETARRAYCONTROLLER_H
#define VORN_FLASH_WRITESOFTRESETARRAYCONTROLLER_H

#include "flashmodnames.h"
#include "arraycontroller.h"
#include "deviceoperation.h"
#include "filter.h"
#include "bmiccommand.h"
#include "visitorarraycontroller.h"

#include <string>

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

    static constexpr const char* kRunningBefore = Interface::FlashMod::OperationReturn::ATTR_NAME_FIRMWARE_VERSION_BEFORE_RESET;
    static constexpr const char* kRunningAfter = Interface::FlashMod::OperationReturn::ATTR_NAME_FIRMWARE_VERSION_AFTER_RESET;
    static constexpr const char* kPendingBefore =
        Interface::FlashMod::OperationReturn::ATTR_NAME_FIRMWARE_VERSION_PENDING_BEFORE_RESET;

    // The revisions one identify shows; read is false when none answered.
    struct Revisions {
        bool read = false;
        std::string running;
        std::string pending;  // empty when nothing other than the running image is pending
    };

    // The online activation at once reads the same evidence.
    static Revisions ReadRevisions(BMICDevice& controller, bool retry);
    // The controller's answer after the reset: tries until it answers (and,
    // when an image was pending, until it runs) or the tries run out.
    static Revisions RevisionsAfterReset(BMICDevice& controller, const Revisions& before);
    // The image pending before runs after: the running revision is no
    // longer the old one and the pending one is no longer pending.
    static bool Activated(const Revisions& before, const Revisions& after);
};

class WriteSoftResetArrayControllerFilter : public Core::Filter {
public:
    ~WriteSoftResetArrayControllerFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif

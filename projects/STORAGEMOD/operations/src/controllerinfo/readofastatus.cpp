// The online firmware activation status read.
#include "readofastatus.h"

#include <cstddef>
#include <string>
#include <vector>

#include "arraycontroller.h"
#include "controllerfeaturenames.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "featurepagereader.h"
#include "filter.h"
#include "filterreturn.h"
#include "replyreader.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;

// Byte offset of a member in the status reply, so that fields are fetched through the reply reader
// and not through a struct pointer.
#define OFA(member) offsetof(_OFA_INITIATE_STATUS_DATA, member)

typedef SenseOFAClass<SenseControllerCommand<SenseOFAInitiateStatusTrait>, SenseOFAInitiateStatusTrait, 3u>
    OfaInitiateStatus;

// Decides whether the status read applies to a device. It needs both OFA attributes to be true,
// and it gives the same reason value for either failure, so only the comment text tells
// unsupported from disabled.
class ReadOFAStatusFilter : public Core::Filter {
public:
    virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
    {
        Core::FilterReturn verdict;
        // A null device gets the default verdict, and the attribute checks below are never reached
        // with it.
        if (!device)
            return verdict;
        // Support is tested first and returns at once, so a controller without the feature is not
        // described as merely having it disabled.
        if (!device->hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED)) {
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            verdict.Comment("OFA Not supported on this controller");
            return verdict;
        }
        if (!device->hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            verdict.Comment("OFA supported but not Enabled on this controller");
        }
        return verdict;
    }
};

// Maps the reply's status byte to its attribute value. Codes 1 to 6 are the steps of a running
// activation and 251 to 255 are the waiting or not running states. Anything else, such as 0 or 7,
// becomes unknown, so an unlisted code still yields a status.
const char* statusText(unsigned char code)
{
    switch (code) {
    case 1: return AC::ATTR_VALUE_OFA_STATUS_FLUSHING;
    case 2: return AC::ATTR_VALUE_OFA_STATUS_PAUSING_BKGND;
    case 3: return AC::ATTR_VALUE_OFA_STATUS_FINAL_CHECK;
    case 4: return AC::ATTR_VALUE_OFA_STATUS_HOST_CALMING;
    case 5: return AC::ATTR_VALUE_OFA_STATUS_METADATA_PREP;
    case 6: return AC::ATTR_VALUE_OFA_STATUS_RESETTING;
    case 251: return AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING;
    case 252: return AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_ABORTED;
    case 253: return AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING;
    case 254: return AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING_LAST_ATTEMPT_FAILED;
    case 255: return AC::ATTR_VALUE_OFA_STATUS_NOT_RUNNING;
    default: return AC::ATTR_VALUE_OFA_STATUS_UNKNOWN;
    }
}

}  // namespace

ReadOFAStatus::ReadOFAStatus() : Core::DeviceOperation(MODIFIER_ALL) {}
ReadOFAStatus::~ReadOFAStatus() {}
std::string ReadOFAStatus::nameImpl() const { return AC::OPERATION_READ_CONTROLLER_OFA_STATUS; }
Core::DeviceOperation::EnType ReadOFAStatus::eTypeImpl() const { return DISCOVER; }

Common::shared_ptr<Core::Filter> ReadOFAStatus::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadOFAStatusFilter());
}

// The result starts as success and is passed by reference to the publisher, which hands it on to
// the command. A controller without OFA, or with it disabled, therefore returns success with no
// command sent.
Core::OperationReturn ReadOFAStatus::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    PublishOFAAttributes(controller, result);
    return result;
}

// Publishes in three stages: clear the old values, settle the unsupported and disabled cases from
// attributes alone, then ask the controller. It repeats the filter's two checks, so it gives a
// defined outcome even when called without the filter having run.
void ReadOFAStatus::PublishOFAAttributes(Schema::ArrayController& controller, Core::OperationReturn& result)
{
    using ControllerInfo::receive;
    // All four are cleared first because the paths below set different subsets. Without this, a
    // percentage from a running activation could remain beside a status of not running.
    controller.Clear(AC::ATTR_NAME_OFA_STATUS);
    controller.Clear(AC::ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE);
    controller.Clear(AC::ATTR_NAME_OFA_DELAY_TIME_SET);
    controller.Clear(AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING);
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED))
        return;
    // Unlike an unsupported controller, which is left with no status at all, a disabled one gets
    // an explicit not enabled status.
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_OFA_ENABLED)) {
        receive(controller, AC::ATTR_NAME_OFA_STATUS, Core::AttributeValue(AC::ATTR_VALUE_OFA_STATUS_NOT_ENABLED));
        return;
    }
    OfaInitiateStatus command;
    // The activation state changes under way: never answered from the
    // command-result cache.
    command.PassThrough(true);
    if (!ControllerInfo::runSense(command, controller, result)) {
        // A controller that stops answering may be mid-activation: the
        // status is unknown, which keeps the guarded operations refused,
        // whatever an earlier look read. In a kept tree the progress and
        // delay values the last answered read gave stay, as every read's do.
        const std::vector<std::string> values = {AC::ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE,
                                                 AC::ATTR_NAME_OFA_DELAY_TIME_SET,
                                                 AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING};
        // The values are looked for first under this operation's own name; the controller
        // information read is tried only if that call returns false. The status is not in the
        // list, since it is replaced by unknown just below.
        if (!controller.keepFromEarlierPass(AC::OPERATION_READ_CONTROLLER_OFA_STATUS, values))
            controller.keepFromEarlierPass(AC::OPERATION_READ_ARRAY_CONTROLLER_INFO, values);
        receive(controller, AC::ATTR_NAME_OFA_STATUS, Core::AttributeValue(AC::ATTR_VALUE_OFA_STATUS_UNKNOWN));
        return;
    }
    const Common::ReplyReader r(command.m_buffer);
    const unsigned char code = r.u8(OFA(bCurrentStatus));
    const unsigned char percent = r.u8(OFA(bPercentComplete));
    const unsigned short delaySet = static_cast<unsigned short>(r.u16(OFA(wDelayTimeSet)));
    const unsigned short delayRemaining = static_cast<unsigned short>(r.u16(OFA(wDelayTimeRemaining)));
    receive(controller, AC::ATTR_NAME_OFA_STATUS, Core::AttributeValue(statusText(code)));
    // The percentage is withheld for 252 to 255, the aborted, pending, failed and not running
    // states. It is published for 251 and also for codes that statusText reports as unknown, such
    // as 7.
    if (code < 252)
        receive(controller, AC::ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE, Core::AttributeValue(percent));
    // Only the two initiate states, delaying (251) and pending (253), carry delay times. 253
    // therefore has delays but no percentage, while 251 has both.
    if (code == 251 || code == 253) {
        receive(controller, AC::ATTR_NAME_OFA_DELAY_TIME_SET, Core::AttributeValue(delaySet));
        // A remaining time of 0 is published as 1, so a controller still in a waiting state never
        // shows that no time is left. Other values pass unchanged: 0 gives 1, 1 gives 1 and 40
        // gives 40.
        receive(controller, AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING,
                Core::AttributeValue(delayRemaining == 0 ? static_cast<unsigned short>(1) : delayRemaining));
    }
}

}  // namespace Operations

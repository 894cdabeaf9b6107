/*
 * Reads from an array controller which of its devices are identifying themselves and for how long.
 * The visit sends one maintenance sense, finds the unit map inside the reply, and publishes the
 * durations, the number of active units and their list. The map's place depends on the reply's
 * length and the controller's unit count, so it is located before anything is published.
 */
#include "readdeviceledinfo.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "copyptr.h"
#include "devicecommandreturn.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "replyreader.h"
#include "writedeviceblink.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;

// The operation runs on the controller itself, so its status is asked directly, without the search
// that PassThrough::ActivationVerdict makes from a device.
class ReadDeviceLEDInfoFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        return FilterOFAStatus(0).apply(device);
    }
};

}  // namespace

ReadDeviceLEDInfo::ReadDeviceLEDInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadDeviceLEDInfo::~ReadDeviceLEDInfo() {}
std::string ReadDeviceLEDInfo::nameImpl() const
{
    return Interface::StorageMod::ArrayController::OPERATION_READ_DEVICE_LED_INFO;
}
Core::DeviceOperation::EnType ReadDeviceLEDInfo::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> ReadDeviceLEDInfo::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ReadDeviceLEDInfoFilter());
}

Core::OperationReturn ReadDeviceLEDInfo::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<SenseMaintenanceTrait> sense;
    sense.m_buffer = Common::copy_ptr<_MAINTENANCE_OPERATION>::allocate(sizeof(_MAINTENANCE_OPERATION));
    // Elapsed time and active units change between two looks, so a cached reply would show an old
    // state.
    sense.NoCache(true);
    sense.PassThrough(true);
    if (!DeviceCommandReturn::executeCommand(sense, static_cast<BMICDevice&>(controller), result))
        return result;
    // The page ends where the controller's reply does (an older, shorter
    // one at the length it reports): a map past it was not sent.
    const unsigned char* page = sense.m_buffer.bytes();
    const std::size_t length = sense.Sent().size();
    // This count is both what the map is located with and the bound of the loop below; the two
    // must stay the same, or the loop could read beyond the map that was checked.
    const unsigned int n = static_cast<BMICDevice&>(controller).maxPhysicalUnits();
    std::size_t mapAt = 0;
    if (!MaintenancePage::UnitMapAt(page, length, n, mapAt)) {
        // The page does not hold the map it announces.
        return Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
    }
    const Common::ReplyReader reply(page, length);
    const std::uint32_t duration = reply.u32(MaintenancePage::DURATION);
    Core::AttributePublisher::Publish(result, AC::ATTR_NAME_IDENTIFY_ORIGINAL_DURATION, std::to_string(duration));
    // A duration of 0 leaves the elapsed time out, while the original duration is still published
    // as 0.
    if (duration != 0)
        Core::AttributePublisher::Publish(result, AC::ATTR_NAME_IDENTIFY_ELAPSED_DURATION,
                                          std::to_string(reply.u32(MaintenancePage::ELAPSED)));
    unsigned int count = 0;
    std::string numbers;
    // A unit's number is its index in the map, counted from 0, and a nonzero byte marks it. With
    // bytes 2 and 5 set, the count is 2 and the list "2,5". With none set, the count 0 is
    // published and the list is left out.
    for (unsigned int k = 0; k < n; ++k) {
        if (page[mapAt + k] == 0)
            continue;
        ++count;
        numbers += (numbers.empty() ? "" : ",") + std::to_string(k);
    }
    Core::AttributePublisher::Publish(result, AC::ATTR_NAME_NUM_DEVICES_IDENTIFYING, std::to_string(count));
    if (!numbers.empty())
        Core::AttributePublisher::Publish(result, AC::ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS, numbers);
    return result;
}

}  // namespace Operations

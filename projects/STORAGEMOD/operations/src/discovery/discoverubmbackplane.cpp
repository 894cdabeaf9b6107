/*
 * Asks the controller for the backplane information of one SEP and publishes a UBM backplane under
 * that SEP for each descriptor reported, up to a fixed limit. The filter and discover test the
 * same SEP attribute, so a SEP without such backplanes is left alone. discover copies the reply
 * into a zeroed structure and takes the descriptor count from it; CreateNewBackplane then builds a
 * device per position, lets PublishUBMBackplaneInfo decode that descriptor into attributes, and
 * hands the device to the SEP.
 */
#include "discoverubmbackplane.h"

#include <algorithm>
#include <cstring>

#include "attributepublish.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "discoveryhelpers.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "pair.h"
#include "sep.h"
#include "sepnames.h"
#include "ubmbackplane.h"
#include "ubmbackplanenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace SEP = Interface::StorageMod::SEP;
namespace UB = Interface::StorageMod::UBMBackplane;


// Caps the count byte, which could say up to 255. The last position, 31, starts at 4 + 117 * 31 =
// 3631 and ends before 3748, so it fits the 4096 bytes of INFO_LENGTH. Raising this limit or the
// descriptor length means checking that sum again.
const unsigned int MAX_BACKPLANES = 32;
// Twelve bytes of numbers, texts of 40, 32 and 32 bytes, and one flash status byte: 12 + 104 + 1 =
// 117.
const unsigned int DESCRIPTOR_LENGTH = 117;
const unsigned int DESCRIPTORS = 4;
const unsigned int INFO_LENGTH = 4096;

// The number serves both as the command's parameter and as the first half of the backplane key, so
// both must come from here. The cast keeps the low 16 bits: 65537 would become 1.
unsigned short deviceNumberOf(const Core::Device& sep)
{
    unsigned long long number = 0;
    Conversion::toNumber(number, sep.getValueFor(SEP::ATTR_NAME_DEVICE_NUMBER));
    return static_cast<unsigned short>(number);
}

using AttributePublish::publishValue;

// The descriptor's programming-capabilities codes, 0 to 3; the bus
// parameters' backplane record numbers them differently (enclosure
// backplane publishing).
const char* programmingCaps(unsigned char code)
{
    switch (code) {
    case 0: return UB::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_NOT_SUPPORTED;
    case 1: return UB::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_ONLINE_SUPPORTED;
    case 2: return UB::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_OFFLINE_SUPPORTED;
    case 3: return UB::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_VENDOR_SPECIFIC;
    default: return UB::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_UNKNOWN;
    }
}

const char* flashStatus(unsigned char code)
{
    switch (code) {
    case 0: return UB::ATTR_VALUE_FLASH_STATUS_OK;
    case 1: return UB::ATTR_VALUE_FLASH_STATUS_SUCCESS;
    case 2: return UB::ATTR_VALUE_FLASH_STATUS_NEEDED;
    case 3: return UB::ATTR_VALUE_FLASH_STATUS_FAILED;
    case 4: return UB::ATTR_VALUE_FLASH_STATUS_IN_PROGRESS;
    default: return UB::ATTR_VALUE_FLASH_STATUS_UNKNOWN;
    }
}

}  // namespace

DiscoverUBMBackplane::DiscoverUBMBackplane() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverUBMBackplane::~DiscoverUBMBackplane() {}

std::string DiscoverUBMBackplane::nameImpl() const
{
    return SEP::OPERATION_DISCOVER_UBM_BACKPLANE;
}

Core::DeviceOperation::EnType DiscoverUBMBackplane::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverUBMBackplane::pFilterImpl() const
{
    class DiscoverUBMBackplaneFilter : public Core::Filter {
    public:
        virtual ~DiscoverUBMBackplaneFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            // The status filter's verdict stands when the SEP has UBM backplanes. Otherwise it is
            // replaced, so "not applicable" is the reason given even where the status filter
            // refused too.
            Core::FilterReturn verdict = FilterOFAStatus().applyImpl(device);
            if (!device->hasAttributeAndIsTrue(SEP::ATTR_NAME_SEP_HAS_UBM_BACKPLANE)) {
                verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
                verdict.Comment("No UBM backplanes found or supported");
            }
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverUBMBackplaneFilter());
}

Core::OperationReturn DiscoverUBMBackplane::visit(Schema::SEP& sep)
{
    const Discovery::PassReads passReads(*this);
    return discover(sep, sep, sep);
}

Core::OperationReturn DiscoverUBMBackplane::discover(Core::Device& sep, BMICDevice& bmic, ConcreteSCSIDevice& scsi)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // Success rather than failure: a SEP with no UBM backplanes has nothing to read, which is no
    // error.
    if (!sep.hasAttributeAndIsTrue(SEP::ATTR_NAME_SEP_HAS_UBM_BACKPLANE))
        return result;
    SenseControllerCommand<BackplaneInfoTrait> command;
    // Bytes that the command leaves unfilled then read as 0, and a count of 0 publishes no
    // backplane.
    std::memset(command.m_buffer.bytes(), 0, command.m_buffer.byteSize());
    command.m_parameter = deviceNumberOf(sep);
    if (!DeviceCommandReturn::executeCommand(command, bmic, result))
        return result;
    Common::copy_ptr<_BACKPLANE_INFO> info;
    std::memset(info.get(), 0, sizeof(_BACKPLANE_INFO));
    // The smaller of the two sizes bounds the copy on both sides; what a shorter reply does not
    // cover stays zero from the memset above.
    std::memcpy(info.get(), command.m_buffer.bytes(),
                std::min<unsigned long long>(sizeof(_BACKPLANE_INFO), command.m_buffer.byteSize()));
    // The descriptor count is byte 1 of the reply, ahead of the first descriptor at byte 4.
    const unsigned char count = reinterpret_cast<const unsigned char*>(info.get())[1];
    // A count of 2 handles positions 0 and 1; a count of 40 stops after position 31.
    for (unsigned short position = 0; position < count && position < MAX_BACKPLANES; ++position)
        CreateNewBackplane(sep, scsi, info, position);
    return result;
}

void DiscoverUBMBackplane::CreateNewBackplane(Core::Device& sep, ConcreteSCSIDevice& scsi,
                                              const Common::copy_ptr<_BACKPLANE_INFO>& info, unsigned short position)
{
    // SEP number 5 and position 1 give "5:1", which keeps apart backplanes at the same position
    // under different SEPs.
    std::string key = std::to_string(deviceNumberOf(sep)) + ":" + std::to_string(position);
    // The raw pointer is kept because the publishing method takes the concrete type; the shared
    // pointer made from it next is the owner, so it must not be deleted here.
    Schema::UBMBackplane* backplane = new Schema::UBMBackplane(scsi.handle(), key);
    Common::shared_ptr<Core::Device> device(backplane);
    // Published before the hand-over: a backplane the SEP already has
    // takes them over.
    PublishUBMBackplaneInfo(backplane, sep, info, position);
    publish(sep, device);
}

void DiscoverUBMBackplane::PublishUBMBackplaneInfo(Schema::UBMBackplane* backplane, Core::Device&,
                                                   const Common::copy_ptr<_BACKPLANE_INFO>& info,
                                                   unsigned short position)
{
    // The offsets below are worked out against this fixed, zeroed buffer and not against the size
    // of _BACKPLANE_INFO, so a smaller structure gives zeros instead of reads past its end.
    unsigned char raw[INFO_LENGTH];
    std::memset(raw, 0, sizeof raw);
    std::memcpy(raw, info.get(), std::min<std::size_t>(sizeof raw, sizeof(_BACKPLANE_INFO)));
    // Position 2 starts at 4 + 117 * 2 = 238. The position must be below MAX_BACKPLANES, which the
    // loop in discover ensures.
    const unsigned char* d = raw + DESCRIPTORS + DESCRIPTOR_LENGTH * position;
    Core::Device& b = *backplane;
    publishValue(b, UB::ATTR_NAME_UBM_INSTANCE, Core::AttributeValue(static_cast<unsigned char>(d[0])));
    publishValue(b, UB::ATTR_NAME_VERSION_MAJOR, Core::AttributeValue(static_cast<unsigned char>(d[1])));
    publishValue(b, UB::ATTR_NAME_VERSION_MINOR, Core::AttributeValue(static_cast<unsigned char>(d[2])));
    publishValue(b, UB::ATTR_NAME_BACKPLANE_UBM_PROGRAMMING_CAPS, Core::AttributeValue(programmingCaps(d[3])));
    publishValue(b, UB::ATTR_NAME_BOX_NUMBER, Core::AttributeValue(static_cast<unsigned char>(d[4])));
    publishValue(b, UB::ATTR_NAME_BAY_COUNT, Core::AttributeValue(static_cast<unsigned char>(d[5])));
    // Low byte first: 0x34 followed by 0x12 gives 0x1234, whatever the byte order of the host.
    publishValue(b, UB::ATTR_NAME_PCI_VENDOR_ID, Core::AttributeValue(static_cast<unsigned short>(d[6] | (d[7] << 8))));
    // Also low byte first. The top byte is made unsigned before its shift, because 0x80 or more
    // moved up 24 bits does not fit a signed int.
    publishValue(b, UB::ATTR_NAME_DEVICE_CODE,
                 Core::AttributeValue(static_cast<unsigned int>(d[8] | (d[9] << 8) | (d[10] << 16) |
                                                                (static_cast<unsigned int>(d[11]) << 24))));
    // The texts have fixed widths and need not end in a zero byte, so the length is given. Padding
    // within the width stays part of the string.
    publishValue(b, UB::ATTR_NAME_PRODUCT_ID, Core::AttributeValue(std::string(reinterpret_cast<const char*>(d + 12), 40)));
    publishValue(b, UB::ATTR_NAME_PRODUCT_PART_NUMBER,
                 Core::AttributeValue(std::string(reinterpret_cast<const char*>(d + 52), 32)));
    publishValue(b, UB::ATTR_NAME_BOARD_PART_NUMBER,
                 Core::AttributeValue(std::string(reinterpret_cast<const char*>(d + 84), 32)));
    publishValue(b, UB::ATTR_NAME_FLASH_STATUS, Core::AttributeValue(flashStatus(d[116])));
}

}  // namespace Operations

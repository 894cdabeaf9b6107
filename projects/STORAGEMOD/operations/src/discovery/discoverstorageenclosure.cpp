#include "discoverstorageenclosure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "attributevalue.h"
#include "commonstring.h"
#include "device.h"
#include "deviceiterators.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "debuglogger.h"
#include "pagereaders.h"
#include "pair.h"
#include "readstorageenclosureinfo.h"
#include "sep.h"
#include "standardscsicommands.h"
#include "storageenclosure.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

VORN_NAME(ATTR_NAME_ADAPTER_TYPE);
VORN_NAME(ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
VORN_NAME(ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
VORN_NAME(ATTR_VALUE_TYPE_HBA);
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE);
VORN_NAME(ATTR_NAME_BOX);
VORN_NAME(ATTR_NAME_PORT);
VORN_NAME(ATTR_NAME_WWID);
VORN_NAME(ATTR_NAME_FIRMWARE_REVISION);
VORN_NAME(ATTR_NAME_PRODUCT_ID);

const unsigned char KIND_DRIVE = 0;
const unsigned char KIND_EXPANDER = 5;
const unsigned char KIND_SEP = 6;
const char* const ON_ADAPTER = "0000000000000000";
const unsigned long MAX_DEPTH = 255;
const unsigned int VPD80_SERIAL_MAX = 251;

void publishValue(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(
        device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)), false);
}

std::string keyOf(unsigned char phy, const std::string& sas)
{
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", phy);
    return digits + sas;
}

}  // namespace

DiscoverStorageEnclosure::DiscoverStorageEnclosure() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverStorageEnclosure::~DiscoverStorageEnclosure() {}

std::string DiscoverStorageEnclosure::nameImpl() const
{
    return "OPERATION_DISCOVER_STORAGE_ENCLOSURES";
}

Core::DeviceOperation::EnType DiscoverStorageEnclosure::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverStorageEnclosure::pFilterImpl() const
{
    class DiscoverStorageEnclosureFilter : public Core::Filter {
    public:
        virtual ~DiscoverStorageEnclosureFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            const std::string type = device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
            if (type == ATTR_VALUE_TYPE_HBA &&
                device->getValueFor(ATTR_NAME_ADAPTER_TYPE) == ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)
                return verdict;
            verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverStorageEnclosureFilter());
}

Core::OperationReturn DiscoverStorageEnclosure::visit(Schema::HostBusAdapter& adapter)
{
    PhysicalDeviceIterator topology(adapter);
    KeyMap childExpanders;
    KeyMap devicesByKey;
    for (PhysicalDeviceIterator::iterator it = topology.begin(); it != topology.end(); ++it) {
        const int kind = PhysicalDeviceIterator::getDeviceType(*it);
        const std::string key =
            keyOf(PhysicalDeviceIterator::getPhyIdentifier(*it), PhysicalDeviceIterator::getSasAddress(*it));
        const std::string parent = PhysicalDeviceIterator::getParentSasAddress(*it);
        const std::string parentKey = keyOf(PhysicalDeviceIterator::getParentPhyIdentifier(*it), parent);
        if (kind == KIND_EXPANDER) {
            childExpanders[parentKey].push_back(key);
            devicesByKey[key].push_back(*it);
        } else if (parent != ON_ADAPTER && (kind == KIND_DRIVE || kind == KIND_SEP)) {
            devicesByKey[parentKey].push_back(*it);
        }
    }
    Common::list<std::string> processed;
    for (KeyMap::const_iterator parent = childExpanders.begin(); parent != childExpanders.end(); ++parent) {
        if (parent->first.size() < 2 || parent->first.compare(2, std::string::npos, ON_ADAPTER) != 0)
            continue;
        for (Common::list<std::string>::const_iterator key = parent->second.begin(); key != parent->second.end(); ++key)
            ProcessCSMIEnclosure(adapter, *key, devicesByKey, childExpanders, 1, processed);
    }
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

void DiscoverStorageEnclosure::ProcessCSMIEnclosure(Core::Device& adapter, const std::string& key,
                                                    const KeyMap& devicesByKey, const KeyMap& childExpanders,
                                                    unsigned long depth, Common::list<std::string>& processed)
{
    // A topology that loops back, or cascades beyond what a box number
    // holds, ends here.
    if (depth > MAX_DEPTH || std::find(processed.begin(), processed.end(), key) != processed.end())
        return;
    processed.push_back(key);

    Common::list<std::string> entries;
    KeyMap::const_iterator found = devicesByKey.find(key);
    if (found != devicesByKey.end())
        entries = found->second;
    Common::list<std::string> drives;
    Common::shared_ptr<Core::Device> enclosure;
    for (Common::list<std::string>::const_iterator it = entries.begin(); it != entries.end(); ++it) {
        const int kind = PhysicalDeviceIterator::getDeviceType(*it);
        if (kind == KIND_DRIVE) {
            drives.push_back(*it);
            continue;
        }
        if (kind != KIND_SEP)
            continue;
        const std::string sas = PhysicalDeviceIterator::getSasAddress(*it);
        Common::shared_ptr<Core::Device> sep(new Schema::SEP(*it, true, sas));
        Schema::SEP& processor = static_cast<Schema::SEP&>(*sep);
        unsigned char inquiry[96];
        std::memset(inquiry, 0, sizeof inquiry);
        SCSIIdentify identify(inquiry, sizeof inquiry);
        identify.PassThrough(true);
        if (!identify(static_cast<ConcreteSCSIDevice&>(processor)))
            continue;
        char number[24];
        std::snprintf(number, sizeof number, "%lu", depth);
        publishValue(*sep, ATTR_NAME_BOX, number);
        std::snprintf(number, sizeof number, "%u", PhysicalDeviceIterator::getPhyIdentifier(*it));
        publishValue(*sep, ATTR_NAME_PORT, number);
        publishValue(*sep, ATTR_NAME_WWID, sas);
        const std::string firmware = Common::TrimRight(std::string(reinterpret_cast<const char*>(inquiry + 32), 4));
        const std::string product(reinterpret_cast<const char*>(inquiry + 16), 16);
        publishValue(*sep, ATTR_NAME_FIRMWARE_REVISION, firmware);
        publishValue(*sep, ATTR_NAME_PRODUCT_ID, product);

        std::string serial;
        _VPD_PAGE_80 page80;
        std::memset(&page80, 0, sizeof page80);
        VPDPage80 serialPage(page80);
        serialPage.PassThrough(true);
        serialPage.SetTimeout(15);
        // The length byte may claim more than the page's 251 bytes.
        if (serialPage(static_cast<ConcreteSCSIDevice&>(processor)))
            serial = Common::Trim(std::string(reinterpret_cast<const char*>(page80.serialNumber),
                                              std::min<unsigned int>(page80.pageLength, VPD80_SERIAL_MAX)));
        Common::DebugLogger::Log(8, "CSMI Enclosure Found. Index: %d, SN: %s", static_cast<int>(depth), serial.c_str());

        Schema::StorageEnclosure* built =
            new Schema::StorageEnclosure(static_cast<unsigned char>(depth), serial, sas);
        enclosure = Common::shared_ptr<Core::Device>(built);
        built->m_SEP = sep;
        publishValue(*enclosure, ATTR_NAME_FIRMWARE_REVISION, firmware);
        publishValue(*enclosure, ATTR_NAME_PRODUCT_ID, product);
    }
    if (enclosure) {
        static_cast<Schema::StorageEnclosure&>(*enclosure).m_DriveHandleList = drives;
        ReadStorageEnclosureInfo::publishMarketingName(enclosure);
        publish(adapter, enclosure);
    }
    KeyMap::const_iterator children = childExpanders.find(key);
    if (children != childExpanders.end()) {
        for (Common::list<std::string>::const_iterator it = children->second.begin(); it != children->second.end();
             ++it)
            ProcessCSMIEnclosure(adapter, *it, devicesByKey, childExpanders, depth + 1, processed);
    }
}

}  // namespace Operations

/*
 * Represents a host bus adapter and derives its identity text from the attributes it carries. The
 * first kind of identifying attribute found decides the text, in a fixed order from node name down
 * to marketing name, and a SCSI host name is appended if present. Equality compares these texts,
 * so changing an identifying attribute can change which adapters count as the same.
 */
#include "hostbusadapter.h"

#include <zlib.h>

#include "hostbusadapternames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace HBA = Interface::StorageMod::HostBusAdapter;

namespace Schema {

namespace {

std::string crc32Text(const std::string& text)
{
    // zlib's uLong may be wider than 32 bits, hence the mask. The checksum is printed in decimal:
    // "123456789" gives "3421780262".
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    return std::to_string(static_cast<unsigned long>(crc & 0xFFFFFFFFul));
}

// The identity by the rules of the first identifying attribute.
std::string identityText(const Core::Device& adapter)
{
    std::string id = "HBA:";
    if (adapter.hasAttribute(HBA::ATTR_NAME_DEVICE_NODE_NAME)) {
        id += crc32Text(adapter.getValueFor(HBA::ATTR_NAME_DEVICE_NODE_NAME));
        // The channel keeps apart adapters that share one device node name.
        if (adapter.hasAttribute(HBA::ATTR_NAME_DEVICE_IDE_CHANNEL))
            id += ":" + adapter.getValueFor(HBA::ATTR_NAME_DEVICE_IDE_CHANNEL);
        return id;
    }
    if (adapter.hasAttribute(HBA::ATTR_NAME_WWN_PORT))
        return id + adapter.getValueFor(HBA::ATTR_NAME_WWN_PORT);
    if (adapter.hasAttribute(HBA::ATTR_NAME_SAS_ADDRESS)) {
        // The first address of the list; a value that is no list, or an
        // empty list, gives nothing.
        const Core::AttributeValueList addresses =
            adapter.getPublicValueFor(HBA::ATTR_NAME_SAS_ADDRESS).value<Core::AttributeValueList>();
        // With an empty list the text stays "HBA:", and the PCI attributes below are not tried.
        return addresses.empty() ? id : id + addresses.front().getText();
    }
    const char* const pci[] = {HBA::ATTR_NAME_PCI_DOMAIN, HBA::ATTR_NAME_PCI_BUS, HBA::ATTR_NAME_PCI_DEVICE,
                               HBA::ATTR_NAME_PCI_FUNCTION};
    bool anyPci = false;
    for (const char* name : pci)
        anyPci = anyPci || adapter.hasAttribute(name);
    // One PCI attribute is enough. A missing part is dropped with its underscore: domain 0, bus 3,
    // device 0, function 1 gives "HBA:0_3_0_1", and without the domain "HBA:3_0_1".
    if (anyPci) {
        for (unsigned int k = 0; k < 3; ++k) {
            if (adapter.hasAttribute(pci[k]))
                id += adapter.getValueFor(pci[k]) + "_";
        }
        if (adapter.hasAttribute(pci[3]))
            id += adapter.getValueFor(pci[3]);
        return id;
    }
    const char* const others[] = {HBA::ATTR_NAME_DEVICE_ID, HBA::ATTR_NAME_SUBSYSTEM_ID, HBA::ATTR_NAME_MARKETING_NAME};
    for (const char* name : others) {
        if (adapter.hasAttribute(name))
            return id + adapter.getValueFor(name);
    }
    // The prefix already ends in a colon, so this reads "HBA::Fallthru:".
    return id + ":Fallthru:";
}

} // namespace

HostBusAdapter::HostBusAdapter(const std::string& handle) : ConcreteSCSIDevice(handle)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(HBA::ATTR_VALUE_TYPE_HBA))));
}

HostBusAdapter::~HostBusAdapter() {}

bool HostBusAdapter::operator==(const Core::Device& other) const
{
    const HostBusAdapter* adapter = dynamic_cast<const HostBusAdapter*>(&other);
    // Both sides build their text from their current attributes, so equality follows the same
    // precedence as identityText.
    return adapter != nullptr && adapter->toStringImpl() == toStringImpl();
}

void HostBusAdapter::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const HostBusAdapter* same = dynamic_cast<const HostBusAdapter*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
    takeRecordedIdentity(*same);
}

std::string HostBusAdapter::toStringImpl() const
{
    std::string id = identityText(*this);
    // Adapters alike in everything else (SCSI hosts without a PCI function)
    // are told apart by their host name.
    if (hasAttribute(HBA::ATTR_NAME_SCSI_HOST))
        id += ":" + getValueFor(HBA::ATTR_NAME_SCSI_HOST);
    return id;
}

Core::OperationReturn HostBusAdapter::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorHostBusAdapter>(visitor, *this);
}

} // namespace Schema

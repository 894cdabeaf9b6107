/*
 * Models a storage volume and gives it a stable key even when the device reports no unique
 * identifier. The constructor settles the key and the shared namespace text once; equality then
 * uses the key with the access name, and the identity text combines all three. UpdateWith renews
 * the SCSI part and leaves these values alone, so a refreshed volume keeps its identity.
 */
#include "storagevolume.h"

#include <zlib.h>

#include "commonstring.h"
#include "devicehandle.h"
#include "nonveldraphysicaldrive.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "storagevolumenames.h"
#include "vornmodnames.h"

namespace Schema {

namespace SV = Interface::StorageMod::StorageVolume;

StorageVolume::StorageVolume(const std::string& handle, const std::string& uniqueIdentifier,
                             const std::string& model, const std::string& serialNumber,
                             const std::string& accessName)
    : ConcreteSCSIDevice(handle), m_key(uniqueIdentifier), m_model(model), m_serialNumber(serialNumber),
      m_accessName(accessName)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(SV::ATTR_VALUE_TYPE_STORAGE_VOLUME))));
    // The attribute holds the identifier as given, possibly empty; the substitute key chosen below
    // goes into m_key alone.
    Receive(Core::Attribute(SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, Core::AttributeValue(uniqueIdentifier)));
    Receive(Core::Attribute(SV::ATTR_NAME_VOLUME_MODEL, Core::AttributeValue(model)));
    Receive(Core::Attribute(SV::ATTR_NAME_VOLUME_SERIAL_NUMBER, Core::AttributeValue(serialNumber)));
    Receive(Core::Attribute(SV::ATTR_NAME_DRIVE_ACCESS_NAME, Core::AttributeValue(accessName)));

    // A shared namespace's volume is named after its drive, as the drive
    // is once it answers (a handle that did not give its identity this
    // look builds no drive).
    Core::SysMod::DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(handle, fields);
    fields[Core::SysMod::SPID_STATUS].clear();
    // This has to run before the early returns below, or a volume with its own identifier or
    // serial number would miss its shared namespace text.
    m_sharedNamespace = NonVeldraPhysicalDrive::SharedNamespaceIdentity(Core::SysMod::toDeviceInfo(fields));

    // The key comes from the first source available: the identifier, then the serial number, then
    // a checksum of the handle. The prefixes VSN_ and CHK_ show which substitute was used.
    if (!m_key.empty())
        return;
    if (!serialNumber.empty()) {
        // Trimming keeps blank padding out of the key: " 123 " gives "VSN_123".
        m_key = "VSN_" + Common::Trim(serialNumber);
        return;
    }
    // The last resort depends on the full handle text, so a handle with any difference generally
    // leads to another key.
    const unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(handle.data()), static_cast<uInt>(handle.size()));
    m_key = "CHK_" + std::to_string(static_cast<unsigned int>(crc));
}

StorageVolume::~StorageVolume() {}

bool StorageVolume::operator==(const Core::Device& other) const
{
    const StorageVolume* volume = dynamic_cast<const StorageVolume*>(&other);
    // Both access names are trimmed, so padding does not make two volumes differ; the same key
    // under another access name does.
    return volume != nullptr && volume->m_key == m_key &&
           Common::Trim(volume->m_accessName) == Common::Trim(m_accessName);
}

void StorageVolume::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const StorageVolume* same = dynamic_cast<const StorageVolume*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
}

std::string StorageVolume::toStringImpl() const
{
    // A shared namespace text replaces the storage system's identity, which makes the result
    // independent of the controller the volume hangs under.
    const std::string above = m_sharedNamespace.empty()
                                  ? Lookup::identityOf(storageSystemFinder(Lookup::parentOf(*this)))
                                  : m_sharedNamespace;
    // Key and access name are joined without a separator: VSN_123 and /dev/sda end the text with
    // ",SV:VSN_123/dev/sda".
    return above + ",SV:" + m_key + m_accessName;
}

Core::OperationReturn StorageVolume::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorStorageVolume>(visitor, *this);
}

} // namespace Schema

#include "nonveldraphysicaldrive.h"

#include <zlib.h>

#include <cstring>

#include "devicehandle.h"
#include "nonveldraphysicaldrivenames.h"
#include "schemadispatch.h"
#include "sysmoddiscovery.h"
#include "vornmodnames.h"

namespace Schema {

namespace {

// The handle with exactly its 28 fields joined by CR LF.
std::string normalised(const std::string& handle)
{
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    return Core::SysMod::toDeviceInfo(table);
}

// The handle with exactly its 28 fields joined by CR LF, but the mark of
// a volume that did not answer its identity reads this look: a drive is
// the same drive whether or not it answered.
std::string normalisedVolume(const std::string& handle)
{
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    if (table[Core::SysMod::SPID_STATUS] == Interface::SysMod::Discovery::VOLUME_NOT_ANSWERING)
        table[Core::SysMod::SPID_STATUS].clear();
    return Core::SysMod::toDeviceInfo(table);
}

// "NONVLPD:" and the CRC-32 of a zero-filled 1024-byte buffer holding the
// first 1023 bytes of both normalised handles.
std::string identityFor(const std::string& handle, const std::string& nvmeHandle)
{
    const std::string text = normalisedVolume(handle) + normalised(nvmeHandle);
    unsigned char buffer[1024];
    std::memset(buffer, 0, sizeof(buffer));
    const std::size_t count = text.size() < sizeof(buffer) - 1 ? text.size() : sizeof(buffer) - 1;
    std::memcpy(buffer, text.data(), count);
    const uLong crc = crc32(0L, buffer, static_cast<uInt>(sizeof(buffer)));
    return "NONVLPD:" + std::to_string(static_cast<unsigned long>(crc & 0xFFFFFFFFul));
}

// A namespace the kernel shows in its subsystem's own folder (native
// multipath: several controllers of the subsystem lead to it) is the same
// drive whichever controller is its path this look: its identity is taken
// from the namespace alone, never from the controller that lists it, so
// the loss of one path keeps the drive what it is.
bool SharedNamespace(const std::string& handle)
{
    static const char kSubsystems[] = "/sys/devices/virtual/nvme-subsystem/";
    Core::SysMod::DevicePropertyTable table;
    Core::SysMod::toPropertyTable(handle, table);
    return table[Core::SysMod::SPID_BASE_ID].compare(0, sizeof kSubsystems - 1, kSubsystems) == 0;
}

} // namespace

NonVeldraPhysicalDrive::NonVeldraPhysicalDrive(const std::string& handle, const std::string& nvmeHandle)
    : ConcreteSCSIDevice(handle),
      ConcreteATADevice(handle),
      ConcreteCSMIDevice(handle),
      ConcreteNVMEDevice(nvmeHandle),
      m_uniqueId(identityFor(handle, SharedNamespace(handle) ? std::string() : nvmeHandle))
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::NonVeldraPhysicalDrive::
                                                                 ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE))));
}

NonVeldraPhysicalDrive::~NonVeldraPhysicalDrive() {}

std::string NonVeldraPhysicalDrive::SharedNamespaceIdentity(const std::string& handle)
{
    return SharedNamespace(handle) ? identityFor(handle, std::string()) : std::string();
}

bool NonVeldraPhysicalDrive::operator==(const Core::Device& other) const
{
    const NonVeldraPhysicalDrive* drive = dynamic_cast<const NonVeldraPhysicalDrive*>(&other);
    return drive != nullptr && drive->m_uniqueId == m_uniqueId;
}

void NonVeldraPhysicalDrive::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    Clear();
    const NonVeldraPhysicalDrive* drive = dynamic_cast<const NonVeldraPhysicalDrive*>(fresh.get());
    if (drive == nullptr || drive == this)
        return;
    // The handles found now: nodes are renumbered as devices come and go.
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*drive);
    static_cast<ConcreteATADevice&>(*this) = static_cast<const ConcreteATADevice&>(*drive);
    static_cast<ConcreteCSMIDevice&>(*this) = static_cast<const ConcreteCSMIDevice&>(*drive);
    static_cast<ConcreteNVMEDevice&>(*this) = static_cast<const ConcreteNVMEDevice&>(*drive);
    m_identityRead = drive->m_identityRead;
    takeRecordedIdentity(*drive);
}

std::string NonVeldraPhysicalDrive::toStringImpl() const { return m_uniqueId; }

Core::OperationReturn NonVeldraPhysicalDrive::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorNonVeldraPhysicalDrive>(visitor, *this);
}

} // namespace Schema

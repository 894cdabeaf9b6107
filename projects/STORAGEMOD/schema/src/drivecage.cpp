/*
 * Represents a drive cage, identified by bus number, target number and port, with the map of the
 * drives installed in it. The three identifying values decide equality and also form the identity
 * text, prefixed by the storage system above; the drive map takes part in neither.
 */
#include "drivecage.h"

#include "drivecagenames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "vornmodnames.h"

namespace Schema {

DriveCage::DriveCage(unsigned char busNumber, unsigned char targetNumber, const std::string& port,
                     const PhysicalDriveMap& installedDrives)
    : m_busNumber(busNumber), m_targetNumber(targetNumber), m_port(port), m_installedDrives(installedDrives)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE))));
    Receive(Core::Attribute(Interface::StorageMod::DriveCage::ATTR_NAME_PORT, Core::AttributeValue(port)));
}

DriveCage::~DriveCage() {}

bool DriveCage::operator==(const Core::Device& other) const
{
    const DriveCage* cage = dynamic_cast<const DriveCage*>(&other);
    return cage != nullptr && cage->m_busNumber == m_busNumber && cage->m_targetNumber == m_targetNumber &&
           cage->m_port == m_port;
}

void DriveCage::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    // The cast gives null both for a null pointer and for a device of another class, so either
    // one, like the cage itself, leaves this object unchanged.
    const DriveCage* cage = dynamic_cast<const DriveCage*>(fresh.get());
    if (cage == nullptr || cage == this)
        return;
    m_busNumber = cage->m_busNumber;
    m_targetNumber = cage->m_targetNumber;
    m_port = cage->m_port;
    m_installedDrives = cage->m_installedDrives;
}

std::string DriveCage::toStringImpl() const
{
    // std::to_string prints the two bytes as numbers, not characters, and they are run together:
    // bus 1, target 2 and port "1I" end in ",DC:121I".
    return Lookup::identityOf(Lookup::storageSystemAbove(Lookup::parentOf(*this))) + ",DC:" +
           std::to_string(m_busNumber) + std::to_string(m_targetNumber) + m_port;
}

Core::OperationReturn DriveCage::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorDriveCage>(visitor, *this);
}

} // namespace Schema

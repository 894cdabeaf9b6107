/*
 * Models a tape drive reached over SCSI and known by the number given at construction. The number
 * decides equality and closes the identity text, whose front part comes from the storage system
 * above. A refresh swaps the SCSI part and keeps the number.
 */
#include "tapedrive.h"

#include "conversion.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "tapedrivenames.h"
#include "vornmodnames.h"

namespace TD = Interface::StorageMod::TapeDrive;

namespace Schema {

TapeDrive::TapeDrive(const std::string& handle, const unsigned short& number)
    : ConcreteSCSIDevice(handle), m_number(number)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(TD::ATTR_VALUE_TYPE_TAPE_DRIVE))));
    Receive(Core::Attribute(TD::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(Conversion::toString(m_number))));
}

TapeDrive::~TapeDrive() {}

bool TapeDrive::operator==(const Core::Device& other) const
{
    const TapeDrive* drive = dynamic_cast<const TapeDrive*>(&other);
    return drive != nullptr && drive->m_number == m_number;
}

void TapeDrive::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    // An empty pointer or another device class casts to null and is ignored.
    const TapeDrive* same = dynamic_cast<const TapeDrive*>(fresh.get());
    if (same == nullptr || same == this)
        return;
    // Assigns the base part alone, so m_number and with it equality stay unchanged.
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*same);
}

std::string TapeDrive::toStringImpl() const
{
    Common::shared_ptr<Core::Device> storage = storageSystemFinder(Lookup::parentOf(*this));
    // Drive 2 without a storage system above reads ",TD:2".
    return Lookup::identityOf(storage) + ",TD:" + Conversion::toString(m_number);
}

Core::OperationReturn TapeDrive::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorTapeDrive>(visitor, *this);
}

} // namespace Schema

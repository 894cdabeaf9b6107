/*
 * Models a storage enclosure identified by one text, which is cleaned once in the constructor and
 * then used for equality and for the identity string. Box and serial number are kept as attributes
 * and take no part in either. When a later pass finds the enclosure again, UpdateWith moves the
 * new findings into the existing object, so references to it stay valid.
 */
#include "storageenclosure.h"

#include <zlib.h>

#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "storageenclosurenames.h"
#include "vornmodnames.h"

namespace Schema {

namespace SE = Interface::StorageMod::StorageEnclosure;

std::string StorageEnclosure::sanitizedIdentifier(const std::string& identifier)
{
    bool printable = true;
    // One byte outside 0x20 to 0x7E is enough to replace the whole identifier. An empty identifier
    // has no such byte and is returned empty.
    for (unsigned char c : identifier)
        if (c < 0x20 || c > 0x7E)
            printable = false;
    if (printable)
        return identifier;
    // The checksum of the identifier alone: an enclosure keeps its id from
    // one pass and one run to the next.
    const unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(identifier.data()),
                                    static_cast<uInt>(identifier.size()));
    // The checksum is written in decimal, so a checksum of 0x10 gives "CHK_16". Two unprintable
    // identifiers with the same checksum would become the same enclosure.
    return "CHK_" + std::to_string(static_cast<unsigned int>(crc));
}

StorageEnclosure::StorageEnclosure(unsigned char box, const std::string& serialNumber,
                                   const std::string& identifier)
    : m_uniqueIdentifier(sanitizedIdentifier(identifier))
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(SE::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE))));
    // to_string widens the byte to an integer, so box 5 is stored as the text "5" and not as a
    // control character.
    Receive(Core::Attribute(SE::ATTR_NAME_BOX, Core::AttributeValue(std::to_string(box))));
    Receive(Core::Attribute(SE::ATTR_NAME_SERIAL_NUMBER, Core::AttributeValue(serialNumber)));
}

StorageEnclosure::~StorageEnclosure() {}

bool StorageEnclosure::operator==(const Core::Device& other) const
{
    const StorageEnclosure* enclosure = dynamic_cast<const StorageEnclosure*>(&other);
    return enclosure != nullptr && enclosure->m_uniqueIdentifier == m_uniqueIdentifier;
}

void StorageEnclosure::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const StorageEnclosure* enclosure = dynamic_cast<const StorageEnclosure*>(fresh.get());
    // An empty pointer, another device class or the object itself changes nothing.
    if (enclosure == nullptr || enclosure == this)
        return;
    // Copied as it is, since the other enclosure's constructor has already cleaned it.
    m_uniqueIdentifier = enclosure->m_uniqueIdentifier;
    m_driveCageLocations = enclosure->m_driveCageLocations;
    m_SEP = enclosure->m_SEP;
    takeRecordedIdentity(*enclosure);
    // The drives behind the expander as found now: a drive put in or taken
    // out since the last pass is found, or no longer asked.
    m_DriveHandleList = enclosure->m_DriveHandleList;
}

std::string StorageEnclosure::toStringImpl() const
{
    return Lookup::identityOf(storageSystemFinder(Lookup::parentOf(*this))) + ",SE:" + m_uniqueIdentifier;
}

Core::OperationReturn StorageEnclosure::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorStorageEnclosure>(visitor, *this);
}

} // namespace Schema

#ifndef VORN_SCHEMA_STORAGEENCLOSURE_H
#define VORN_SCHEMA_STORAGEENCLOSURE_H

#include "recordedidentity.h"
#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "list.h"
#include "pair.h"
#include "sharedptr.h"
#include "visitorstorageenclosure.h"

namespace Schema {

// One drive enclosure (box) below an array controller or a host bus
// adapter. Its identity is the storage system's followed by ",SE:" and the
// enclosure's unique identifier. Controller commands climb to the
// controller.
class StorageEnclosure
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, StorageEnclosure>,
      public BMICForwardDevice,
      public RecordedIdentity,
      public DeviceOperationRegistry<StorageEnclosure> {
public:
    // (box index, second index byte) of the bus-parameters command that
    // found the box.
    typedef Common::pair<unsigned char, unsigned char> DriveCageLocation;
    typedef Common::list<DriveCageLocation> DriveCageLocationList;

    // An identifier with a byte outside 0x20..0x7E is replaced by "CHK_"
    // and the decimal CRC-32 of its bytes, the same on every pass.
    StorageEnclosure(unsigned char box, const std::string& serialNumber, const std::string& identifier);
    virtual ~StorageEnclosure();

    // Another enclosure with a byte-equal unique identifier.
    virtual bool operator==(const Core::Device& other) const;
    // Takes over the identifier, the location list (replaced, not appended),
    // the SEP and the drive handles of a fresh enclosure.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    const std::string& uniqueIdentifier() const { return m_uniqueIdentifier; }
    const DriveCageLocationList& driveCageLocationList() const { return m_driveCageLocations; }
    void AddDriveCageLocation(const DriveCageLocation& location) { m_driveCageLocations.push_back(location); }

    // The identifier rule of the constructor.
    static std::string sanitizedIdentifier(const std::string& identifier);

private:
    std::string m_uniqueIdentifier;
    DriveCageLocationList m_driveCageLocations;

public:
    // Written by enclosure discovery behind a host bus adapter: the
    // enclosure processor that reached the box, and the device handles of
    // the drives behind its expander. Empty on the controller path.
    Common::shared_ptr<Core::Device> m_SEP;
    Common::list<std::string> m_DriveHandleList;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_NONVELDRAPHYSICALDRIVE_H
#define VORN_SCHEMA_NONVELDRAPHYSICALDRIVE_H

#include "recordedidentity.h"
#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitornonveldraphysicaldrive.h"

namespace Schema {

// A drive outside the array family (behind a host bus adapter, in an
// enclosure, or NVMe). SCSI, ATA and CSMI go to its own handle, NVMe admin
// commands to the second handle. Its identity is a checksum of both
// handles, fixed at construction.
class NonVeldraPhysicalDrive : public Common::CloneableInherit<Core::DeviceComposite,
                                                               Common::shared_ptr<Core::Device>,
                                                               NonVeldraPhysicalDrive>,
                               public ConcreteSCSIDevice,
                               public ConcreteATADevice,
                               public ConcreteCSMIDevice,
                               public ConcreteNVMEDevice,
                               public RecordedIdentity,
                               public DeviceOperationRegistry<NonVeldraPhysicalDrive> {
public:
    NonVeldraPhysicalDrive(const std::string& handle, const std::string& nvmeHandle);
    virtual ~NonVeldraPhysicalDrive();

    // Same class and the same identity text.
    virtual bool operator==(const Core::Device& other) const;
    // Every attribute removed; the handles (nodes of this look) and how its
    // identity was read taken from another drive of the class.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    // "NONVLPD:" and the decimal CRC-32 of both normalised handles.
    std::string UniqueID() const { return m_uniqueId; }

    // The identity of the drive a block device handle names when it is a
    // namespace several controllers of its subsystem lead to (its identity
    // then comes from the namespace alone, whichever controller lists it);
    // empty for any other handle.
    static std::string SharedNamespaceIdentity(const std::string& handle);

    // The reads the discovery took the drive's serial number and world wide
    // id from, so that they can be read again the same way (a drive replaced
    // at the same node answers them with its own).
    enum IdentityRead { IDENTITY_NOT_READ, IDENTITY_SCSI_PAGES, IDENTITY_ATA, IDENTITY_NVME };
    IdentityRead identityRead() const { return m_identityRead; }
    void identityRead(IdentityRead read) { m_identityRead = read; }

private:
    std::string m_uniqueId;
    IdentityRead m_identityRead = IDENTITY_NOT_READ;
};

} // namespace Schema

#endif

#ifndef VORN_SCHEMA_STORAGEVOLUME_H
#define VORN_SCHEMA_STORAGEVOLUME_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorstoragevolume.h"

namespace Schema {

// A disk as the operating system sees it, below the array controller or
// host bus adapter that carries it; it keeps the volume's device handle.
// Identity: the storage system's, ",SV:", the identity key and the access
// name. The key is the unique identifier, else "VSN_" and the trimmed
// serial number, else "CHK_" and the CRC-32 of the whole handle text. The
// volume of a namespace several controllers of its subsystem lead to
// starts from its drive's identity in place of the storage system's: it
// is listed below the adapter of whichever controller lists it this look,
// and stays the volume it was when that controller goes away.
class StorageVolume
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, StorageVolume>,
      public ConcreteSCSIDevice,
      public DeviceOperationRegistry<StorageVolume> {
public:
    StorageVolume(const std::string& handle, const std::string& uniqueIdentifier, const std::string& model,
                  const std::string& serialNumber, const std::string& accessName);
    virtual ~StorageVolume();

    // Another volume with the same key and the same access name once both
    // are trimmed.
    virtual bool operator==(const Core::Device& other) const;
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    const std::string& identityKey() const { return m_key; }
    const std::string& model() const { return m_model; }
    const std::string& serialNumber() const { return m_serialNumber; }
    const std::string& accessName() const { return m_accessName; }

private:
    std::string m_key;
    std::string m_model;
    std::string m_serialNumber;
    std::string m_accessName;
    std::string m_sharedNamespace;  // its drive's identity, for a shared namespace
};

} // namespace Schema

#endif

#ifndef VORN_OPERATIONS_DISCOVERNONVELDRAPHYSICALDRIVE_H
#define VORN_OPERATIONS_DISCOVERNONVELDRAPHYSICALDRIVE_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorhostbusadapter.h"
#include "visitorstorageenclosure.h"

namespace Core {
class Device;
}

namespace Operations {

// The drives no array controller manages, below host bus adapters and
// storage enclosures. A CSMI adapter takes the physical drives of its SAS
// topology that sit outside every expander carrying an enclosure processor;
// an enclosure takes the drive handles its own discovery stored in it; any
// other adapter takes the operating-system volumes it carries, read as SAS,
// SATA or NVMe by their bus type (every volume of an NVMe adapter as NVMe).
// A drive joins the tree only when its reader answers true. Behind a CSMI
// adapter the listing fails when a device of the topology or a listed drive
// does not answer what it is; of the drives listed before it then keeps
// only those that did not answer at their place, and a drive no longer
// reached, or reached at another place, goes. Any other adapter's listing
// fails when a drive's node is busy for a moment (below); it never fails
// otherwise.
class DiscoverNonVeldraPhysicalDrive : public Schema::VisitorHostBusAdapter,
                                       public Schema::VisitorStorageEnclosure,
                                       public Core::DeviceOperation {
public:
    DiscoverNonVeldraPhysicalDrive();
    virtual ~DiscoverNonVeldraPhysicalDrive();

    virtual Core::OperationReturn visit(Schema::HostBusAdapter& adapter);
    virtual Core::OperationReturn visit(Schema::StorageEnclosure& enclosure);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // The drives of a plain or NVMe adapter's volumes. One not read because
    // its node is busy for a moment (held by another program, an NVMe
    // controller resetting; all of them when adapter discovery found the
    // adapter's node so) is sent nothing more, kept as it was and marked
    // as not answering, and the listing fails; the mark goes when it
    // answers again.
    Core::OperationReturn discover(Core::Device& adapter, std::string const& adapterHandle, bool nvme);
    // Reads and publishes the drive of one volume; false when it was not
    // read because its node is busy or its identity did not answer.
    bool doPublish(Core::Device& parent, std::string const& volumeHandle, bool nvme,
                   std::string const& adapterHandle);

    // The drive of a volume the system lists that did not give its
    // identity this look: the one parent holds from an earlier look stays
    // (false: keepOnlySilentDrives keeps it, marked); with none, it is
    // listed with its node alone, marked as not read and named, and the
    // look is incomplete (true).
    bool publishUnread(Core::Device& parent, std::string const& volumeHandle, std::string const& adapterHandle);

    // Each fills a fresh Schema::NonVeldraPhysicalDrive through one protocol
    // and answers whether it is worth publishing. The SAS reader's fallback
    // flag (set after a failed NVMe read) gives NVMe interface, protocol and
    // media values. `answered` (when given) is set false when the drive did
    // not answer its INQUIRY.
    bool ReadSASDeviceInfo(Common::shared_ptr<Core::Device> drive, bool nvmeFallback, bool* answered = nullptr);
    // Reads and publishes one drive of a CSMI topology below parent; false
    // when the drive did not answer.
    bool publishDrive(Core::Device& parent, const std::string& handle);
    // Publishes a drive read below parent; one a part of whose read did not
    // answer (`whole` false) is marked and named as not read whole.
    void publishRead(Core::Device& parent, Common::shared_ptr<Core::Device> drive, bool whole);
    static Core::OperationReturn listingResult(bool whole);
    // Keeps, of parent's drives not published again in this look, those
    // that did not answer at their place (`silent` handles); removes the
    // others.
    void keepOnlySilentDrives(Core::Device& parent, const Common::list<std::string>& silent);
    bool ReadSATADeviceInfo(Common::shared_ptr<Core::Device> drive);
    // INQUIRY vendor "ATA", or the ATA Information VPD page listed: a SATA
    // disk behind a SCSI-to-ATA translation layer.
    bool ShowsAtaBehindTranslation(Common::shared_ptr<Core::Device> drive);
    bool ReadNVMEDeviceInfo(Common::shared_ptr<Core::Device> parent, Common::shared_ptr<Core::Device> drive,
                            std::string const& volumeHandle);
};

}  // namespace Operations

#endif

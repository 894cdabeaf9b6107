#ifndef VORN_OPERATIONS_DISCOVERHOSTBUSADAPTER_H
#define VORN_OPERATIONS_DISCOVERHOSTBUSADAPTER_H

#include <set>
#include <string>

#include "deviceoperation.h"
#include "list.h"
#include "operationreturn.h"
#include "visitormodroot.h"

namespace Core {
class Device;
}

namespace Operations {

// The root's discovery of the storage adapters that are not array
// controllers: CSMI adapters, then NVMe devices, then every other host
// adapter, each in the order the adapter iterator lists them. Everything
// comes from the adapter's device handle; no command is sent. An adapter
// whose handle holds no 10-character PCI location stays out of the tree.
// A SAS adapter busy with another program's request this look that the
// tree holds from an earlier look (the same identity, or the same PCI
// function) is kept with the values it had and the not-answering mark,
// and the operation fails so that what lies below it is kept too; the
// mark goes when it answers again.
class DiscoverHostBusAdapter : public Schema::VisitorModRoot, public Core::DeviceOperation {
public:
    DiscoverHostBusAdapter();
    virtual ~DiscoverHostBusAdapter();

    virtual Core::OperationReturn visit(Schema::ModRoot& root);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    // Hands one adapter per admitted handle to the root, lists in order.
    void discoverAdapters(Schema::ModRoot& root, const Common::list<std::string>& handles);

    // Publishes the adapter's attributes from its handle; true when its PCI
    // location was accepted and it may join the tree.
    bool SetHBAProperties(Core::Device* adapter, const std::string& handle);
    // ATTR_NAME_HBA_NAME when the subsystem id is one of the maker's.
    void PublishHBAName(Core::Device* adapter);
    // A SCSI host (without PCI function) whose identity another adapter of
    // this run would take too gets ATTR_NAME_SCSI_HOST, its host name.
    void DistinguishScsiHost(Core::Device& adapter, const std::string& handle);
    // Keeps with a SAS adapter who it answered it is when it was listed.
    static void RecordWhoItIs(Core::Device& adapter, const std::string& handle);

private:
    // The identities that more than one adapter of this run would take.
    std::set<std::string> m_sharedIdentities;
    // An adapter found before was busy this look and kept as it was.
    bool m_keptUnanswered = false;
};

// The marketing name for the adapter's subsystem id; "Host Bus Adapter"
// when it has none or the id is not known.
std::string HBAMarketingNameFor(Core::Device* adapter);

}  // namespace Operations

#endif

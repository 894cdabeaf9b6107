// Small tree pieces for the device-class tests: a storage system (or any
// device) of a chosen type with a fixed identity, device handles with the
// fields the classes read, and an operation that visits one device class.
#ifndef VORN_SCHEMA_TESTS_SCHEMACLASSTESTSUPPORT_H
#define VORN_SCHEMA_TESTS_SCHEMACLASSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bmiccommand.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "drivemaps.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "simmachine.h"
#include "sysmoddiscovery.h"
#include "vornmodnames.h"

namespace SchemaTest {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// A device of the given type whose identity is the given text.
class Fixed : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, Fixed>
{
public:
    Fixed(const std::string& type, const std::string& identity) : m_identity(identity)
    {
        Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(type)));
    }
    Fixed(const Fixed&) = default;
    bool operator==(const Core::Device& other) const override
    {
        const Fixed* fixed = dynamic_cast<const Fixed*>(&other);
        return fixed != nullptr && fixed->m_identity == m_identity;
    }
    std::string toStringImpl() const override { return m_identity; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }

private:
    std::string m_identity;
};

inline DevicePtr fixed(const std::string& type, const std::string& identity)
{
    return DevicePtr(new Fixed(type, identity));
}

// A device handle: 28 fields joined by CR LF, with the base id (3), the
// device index (19) and the protocol address (21) given.
inline std::string handleWith(const std::string& deviceIndex, const std::string& baseId = "BASE",
                              const std::string& protocolAddress = "CISS:0000000000000001")
{
    std::string fields[28];
    fields[3] = baseId;
    fields[19] = deviceIndex;
    fields[21] = protocolAddress;
    std::string handle = fields[0];
    for (int i = 1; i < 28; ++i)
        handle += "\r\n" + fields[i];
    return handle;
}

// An operation that visits devices of one class and answers success.
template <class Visitor, class DeviceClass>
class Visiting : public Core::DeviceOperation, public Visitor
{
public:
    Visiting() : Core::DeviceOperation(Core::DeviceOperation::EnTypeModifier(0)) {}
    Core::OperationReturn visit(DeviceClass&) override
    {
        ++visits;
        return Core::OperationReturn();
    }
    using Core::DeviceOperation::visit;
    std::string nameImpl() const override { return "TEST_VISIT"; }
    EnType eTypeImpl() const override { return READ; }
    int visits = 0;
};

// An operation that implements no device class's visitor.
class VisitsNothing : public Core::DeviceOperation
{
public:
    VisitsNothing() : Core::DeviceOperation(Core::DeviceOperation::EnTypeModifier(0)) {}
    std::string nameImpl() const override { return "TEST_VISIT_NOTHING"; }
    EnType eTypeImpl() const override { return READ; }
};

// A controller that only reports its unit counts.
class Units : public BMICDevice
{
public:
    Units(unsigned short logical, unsigned short physical) : m_logical(logical), m_physical(physical) {}
    unsigned short maxLogicalUnits() const override { return m_logical; }
    unsigned short maxPhysicalUnits() const override { return m_physical; }
    bool sendBMICCommand(BmicCommand&) const override { return false; }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return 0; }
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}

private:
    unsigned short m_logical, m_physical;
};

// A physical-drive map of `bytes` bytes (16 or more) with the given drives.
inline PhysicalDriveMap driveMap(std::initializer_list<unsigned> drives, unsigned short bytes = 16)
{
    PhysicalDriveMap map(Units(32, static_cast<unsigned short>(bytes == 16 ? 128 : bytes * 8)));
    for (unsigned d : drives)
        map.set(d);
    return map;
}

// A logical-drive map of 4 bytes with the given drives.
inline LogicalDriveMap logicalMap(std::initializer_list<unsigned> drives)
{
    LogicalDriveMap map(Units(32, 128));
    for (unsigned d : drives)
        map.set(d);
    return map;
}

// Installs the simulated rack server and gives the handle of its controller
// on /dev/sg0, found with every adapter taken as a CISS controller.
inline void installRackServer(std::unique_ptr<Sim::Machine>& machine, std::string& handle)
{
    std::string error;
    machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    struct All : Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate {
        bool CanDiscoverStorageAdapter(const std::string (&)[28],
                                       Interface::SysMod::Discovery::EnStorageAdapterType& type) override
        {
            type = Interface::SysMod::Discovery::ADAPTER_CISS;
            return true;
        }
    } all;
    Common::list<std::string> arrays, csmi, nvme, other;
    Interface::SysMod::Discovery::DiscoverStorageAdapters(arrays, csmi, nvme, other, all);
    for (const std::string& h : arrays)
        if (h.find("/dev/sg0") != std::string::npos)
            handle = h;
    ASSERT_FALSE(handle.empty());
}

} // namespace SchemaTest

#endif

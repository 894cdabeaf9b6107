/*
 * Links physical drives within one storage system in two ways: a spare with the data drive it
 * currently stands in for, and multi-actuator drives that share a slot. Each operation's visit
 * builds a predicate on the stack and hands it to associateWithinStorageSystem, which is given the
 * drive and the predicates to judge candidates by. The predicates cache what they learn about the
 * drive, so one instance belongs to one visit. The spare mapping comes from the status reply of
 * the logical drives, decoded by GetActiveSpareForList into a map from spare number to replaced
 * drive number.
 */
#include "storageassociations.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "filter.h"
#include "filterreturn.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "pair.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <map>
#include <vector>

namespace Operations {

namespace {

typedef Core::DeviceAssociationOperation::AssociationPredicate Predicate;
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

// The short layout has a map of 16 bytes, one bit for each of 128 drives, and the array of
// one-byte entries follows directly at 827 + 16 = 843.
const unsigned int ACTIVE_SPARE_MAP_AT = 827;
const unsigned int SPARE_TO_REPLACE_AT = 843;
// In the long layout these are not the data but two-byte fields that hold the offsets of the map
// and the array.
const unsigned int EXTENDED_ACTIVE_SPARE_FIELD = 1008;
const unsigned int EXTENDED_SPARE_TO_REPLACE_FIELD = 1012;

// Returns false only for a missing attribute, so a drive numbered 0 remains distinct from one
// without a number.
bool deviceNumber(const Core::Device& drive, unsigned short& number)
{
    if (!drive.hasAttribute(PD::ATTR_NAME_DEVICE_NUMBER))
        return false;
    Conversion::toNumber(number, drive.getValueFor(PD::ATTR_NAME_DEVICE_NUMBER));
    return true;
}

// One predicate serves one association run of one spare: the logical
// drives of its storage system and their active-spare maps are read once
// for the run (in order, as far as a candidate needs them), not once per
// candidate data drive.
class ActiveSparePredicate : public Predicate {
public:
    ActiveSparePredicate() : Predicate(PD::ASSOCIATION_ACTIVE_SPARE, KIND_BOTH) {}
    bool operator()(DevicePtr device, DevicePtr candidate) const override
    {
        if (!device || !candidate || device.get() == candidate.get())
            return false;
        // What is asked of the spare itself is asked once per run: nothing
        // the run does changes its attributes or its place in the tree.
        if (device.get() != m_device) {
            m_device = device.get();
            m_spareSystem = DevicePtr();
            m_isSpare = device->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_SPARE);
            // The short circuit leaves m_spare untouched for drives that are no spares, and
            // m_spareNumbered guards its use below.
            m_spareNumbered = m_isSpare && deviceNumber(*device, m_spare);
            if (m_spareNumbered)
                m_spareSystem = storageSystemFinder(device);
        }
        if (!m_isSpare || !candidate->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_DATA))
            return false;
        const DevicePtr& system = m_spareSystem;
        const unsigned short spare = m_spare;
        unsigned short data = 0;
        if (!m_spareNumbered)
            return false;
        if (!deviceNumber(*candidate, data))
            return false;
        // m_listed is needed beside the pointer because m_system starts as null, which is also
        // what a spare without a storage system gives.
        if (!m_listed || system.get() != m_system) {
            m_listed = true;
            m_system = system.get();
            m_logicalDrives.clear();
            m_maps.clear();
            if (system) {
                Core::DeviceFinder finder(system);
                finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
                    Interface::VORNMod::Device::ATTR_NAME_TYPE,
                    Core::AttributeValue(Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)));
                finder.find(m_logicalDrives, Core::DeviceFinder::DIRECTION_DOWN);
            }
        }
        std::size_t index = 0;
        for (Common::list<DevicePtr>::iterator it = m_logicalDrives.begin(); it != m_logicalDrives.end(); ++it, ++index) {
            // The maps run parallel to the logical drives, and the map at an index is read when a
            // candidate first gets that far. If the first candidate matches in drive 0, only one
            // status has been read. A failed read is stored as an empty map, so it isn't repeated
            // for later candidates.
            if (index == m_maps.size())
                m_maps.push_back(GetActiveSpareForList(*it));
            const std::map<unsigned short, unsigned short>& spares = m_maps[index];
            std::map<unsigned short, unsigned short>::const_iterator found = spares.find(spare);
            // The spare's own number is the key and the replaced drive's number the value, so both
            // must fit for an association.
            if (found != spares.end() && found->second == data)
                return true;
        }
        return false;
    }

private:
    // The call operator is const, so the cached state has to be mutable. Devices are recognized by
    // raw pointer, which relies on them staying alive during the run.
    mutable const Core::Device* m_device = nullptr;
    mutable bool m_isSpare = false;
    mutable bool m_spareNumbered = false;
    mutable unsigned short m_spare = 0;
    mutable DevicePtr m_spareSystem;
    mutable bool m_listed = false;
    mutable const Core::Device* m_system = nullptr;
    mutable Common::list<DevicePtr> m_logicalDrives;
    mutable std::vector<std::map<unsigned short, unsigned short> > m_maps;
};

class ActiveSpareFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(DevicePtr drive) const override
    {
        Core::FilterReturn verdict;
        DevicePtr controller = storageSystemFinder(drive);
        unsigned int count = 0;
        if (controller && controller->hasAttribute(AC::ATTR_NAME_LOGICAL_DRIVE_COUNT))
            Conversion::toNumber(count, controller->getValueFor(AC::ATTR_NAME_LOGICAL_DRIVE_COUNT));
        // A missing count attribute is treated like zero. Without logical drives no spare can be
        // active, so this reason is given before the drive itself is looked at.
        if (count == 0) {
            verdict = AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_NOT_CONFIGURED;
            return verdict;
        }
        if (!drive || drive->getPublicValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE).getText() !=
                          PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE) {
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            verdict.Comment("Device is not a physical drive - ATTR_NAME_TYPE == ATTR_VALUE_TYPE_PHYSICAL_DRIVE");
        } else if (!drive->hasAttributeAndIs(PD::ATTR_NAME_DRIVE_TYPE, PD::ATTR_VALUE_DRIVE_TYPE_SPARE)) {
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            verdict.Comment("Device is not a spare drive - ATTR_NAME_DRIVE_TYPE != ATTR_VALUE_DRIVE_TYPE_SPARE");
        }
        return verdict;
    }
};

class MADrivePredicate : public Predicate {
public:
    MADrivePredicate() : Predicate(PD::ASSOCIATION_MULTI_ACTUATOR_PHYSICAL_DRIVE, KIND_BOTH) {}
    bool operator()(DevicePtr device, DevicePtr candidate) const override
    {
        // The drive's own side is judged once per run (the run changes no
        // attribute): most drives have one actuator, and then no candidate
        // needs a look.
        if (device.get() != m_device) {
            // A null device equals the initial null pointer, so this block is skipped for it and
            // m_deviceQualifies stays false.
            m_device = device.get();
            m_deviceQualifies = dynamic_cast<Schema::PhysicalDrive*>(device.get()) &&
                                device->hasAttributeAndIsTrue(PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE);
            for (const char* name : {PD::ATTR_NAME_PORT, PD::ATTR_NAME_BOX, PD::ATTR_NAME_BAY})
                m_deviceQualifies = m_deviceQualifies && device->hasAttribute(name);
        }
        if (!m_deviceQualifies || !dynamic_cast<Schema::PhysicalDrive*>(candidate.get()))
            return false;
        if (!candidate->hasAttributeAndIsTrue(PD::ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE))
            return false;
        for (const char* name : {PD::ATTR_NAME_PORT, PD::ATTR_NAME_BOX, PD::ATTR_NAME_BAY})
            if (!candidate->hasAttribute(name))
                return false;
        // The drive itself would pass the slot comparison below, so equal unique ids are ruled out
        // first.
        if (candidate->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) ==
            device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID))
            return false;
        // Different unique ids with the same port, box and bay mean two drives reported for one
        // slot, which is the pair looked for.
        for (const char* name : {PD::ATTR_NAME_PORT, PD::ATTR_NAME_BOX, PD::ATTR_NAME_BAY})
            if (candidate->getValueFor(name) != device->getValueFor(name))
                return false;
        return true;
    }

private:
    mutable const Core::Device* m_device = nullptr;
    mutable bool m_deviceQualifies = false;
};

} // namespace

// Returns an empty map if the device is no logical drive, the command fails or the reply is too
// short, so callers can't tell these cases from a drive without active spares.
std::map<unsigned short, unsigned short> GetActiveSpareForList(Common::shared_ptr<Core::Device> device)
{
    std::map<unsigned short, unsigned short> spares;
    Schema::LogicalDrive* logical = dynamic_cast<Schema::LogicalDrive*>(device.get());
    if (!logical)
        return spares;
    SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(logical->logicalDriveNumber());
    Core::OperationReturn result;
    BMICDevice& bmic = *logical;
    if (!DeviceCommandReturn::executeCommand(status, bmic, result))
        return spares;
    const unsigned char* reply = reinterpret_cast<const unsigned char*>(status.m_buffer.bytes());
    const unsigned long long size = status.m_buffer.byteSize();
    const unsigned long long n = bmic.maxPhysicalUnits();
    if (!reply)
        return spares;
    unsigned long long mapAt = ACTIVE_SPARE_MAP_AT, arrayAt = SPARE_TO_REPLACE_AT, bits = 128, width = 1;
    // Controllers with more than 128 physical units use the long layout, where entries are two
    // bytes wide. With 200 units the map takes 25 bytes and the array 400. The size is tested
    // before the offset fields are read.
    if (n > 128) {
        if (EXTENDED_SPARE_TO_REPLACE_FIELD + 2 > size)
            return spares;
        mapAt = reply[EXTENDED_ACTIVE_SPARE_FIELD] | (reply[EXTENDED_ACTIVE_SPARE_FIELD + 1] << 8);
        arrayAt = reply[EXTENDED_SPARE_TO_REPLACE_FIELD] | (reply[EXTENDED_SPARE_TO_REPLACE_FIELD + 1] << 8);
        bits = n;
        width = 2;
    }
    // Both places must lie inside the reply; otherwise no entry.
    const unsigned long long mapBytes = (bits + 7) / 8;
    // A zero offset is taken as an absent map or array. The limits are computed in 64 bits, so the
    // sums don't wrap.
    if (mapAt == 0 || arrayAt == 0 || mapAt + mapBytes > size || arrayAt + bits * width > size)
        return spares;
    for (unsigned long long i = 0; i < bits; ++i) {
        // Bit i is counted from the low end of its byte: drive 9 is mask 0x02 in the second byte.
        // Entries whose bit is clear are skipped, since only active spares belong in the result.
        if (!(reply[mapAt + i / 8] & (1u << (i % 8))))
            continue;
        const unsigned char* entry = reply + arrayAt + i * width;
        // Two-byte entries are little-endian: bytes 0x05, 0x01 give drive 261.
        spares[static_cast<unsigned short>(i)] =
            static_cast<unsigned short>(width == 1 ? entry[0] : (entry[0] | (entry[1] << 8)));
    }
    return spares;
}

AssociationPhysicalDrivePhysicalDrive::AssociationPhysicalDrivePhysicalDrive()
    : Core::DeviceAssociationOperation(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}
AssociationPhysicalDrivePhysicalDrive::~AssociationPhysicalDrivePhysicalDrive() {}
std::string AssociationPhysicalDrivePhysicalDrive::nameImpl() const
{
    return PD::OPERATION_ASSOCIATION_PHYSICAL_DRIVE_PHYSICAL_DRIVE;
}
Common::shared_ptr<Core::Filter> AssociationPhysicalDrivePhysicalDrive::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new ActiveSpareFilter());
}
Core::OperationReturn AssociationPhysicalDrivePhysicalDrive::visit(Core::Device& device)
{
    // The association pass runs without an operation context: the reads
    // join the running re-enumeration's pass, whose discovery read the same
    // logical-drive statuses.
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr drive = device.getDevicePtr();
    // The list holds a plain pointer to this local object, so the predicate must live until the
    // association call has returned.
    ActiveSparePredicate predicate;
    Common::list<Predicate*> predicates;
    predicates.push_back(&predicate);
    Discovery::associateWithinStorageSystem(*this, drive, predicates);
    return Core::OperationReturn();
}

AssociationMultiActuatorPhysicalDrive::AssociationMultiActuatorPhysicalDrive()
    : Core::DeviceAssociationOperation(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)
{
}
AssociationMultiActuatorPhysicalDrive::~AssociationMultiActuatorPhysicalDrive() {}
std::string AssociationMultiActuatorPhysicalDrive::nameImpl() const
{
    return PD::OPERATION_ASSOCIATION_MULTI_ACTUATOR_PHYSICAL_DRIVE;
}
Common::shared_ptr<Core::Filter> AssociationMultiActuatorPhysicalDrive::pFilterImpl() const
{
    // This filter doesn't look at actuators; drives that aren't multi-actuator are turned away by
    // the predicate.
    return Core::DeviceAssociationOperation::pFilterImpl();
}
Core::OperationReturn AssociationMultiActuatorPhysicalDrive::visit(Core::Device& device)
{
    // Stays in scope until the association is done, so reads made on its behalf fall within the
    // shared pass.
    const SharedReadScope passReads(Discovery::runningPass());
    DevicePtr drive = device.getDevicePtr();
    MADrivePredicate predicate;
    Common::list<Predicate*> predicates;
    predicates.push_back(&predicate);
    Discovery::associateWithinStorageSystem(*this, drive, predicates);
    return Core::OperationReturn();
}

} // namespace Operations

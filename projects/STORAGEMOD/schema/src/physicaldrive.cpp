/*
 * Turns the codes and flags a controller reports about a physical drive into attribute values, and
 * holds the drive device itself. The status read by identifyPhysicalDrive is the input of the
 * mappers that take a status; they go through fieldsOf, so an empty status gives defaults rather
 * than a failure. Interface values come from one table that is searched both ways, from text to
 * bus and medium and back. Link rates go through one enum that indexes three parallel tables. The
 * device side keeps number, LUN and role, and refreshes its handles from a newly found drive.
 */
#include "physicaldrive.h"

#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "physicaldrivenames.h"
#include "phynames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace PY = Interface::StorageMod::Phy;

namespace Schema {

// Every interface value in both forms, with its bus and medium.
const DriveInterface sDriveInterfaces[] = {
    {PD::ATTR_VALUE_INTERFACE_UNKNOWN, PD::ATTR_VALUE_INTERFACE_UNKNOWN_4K, DriveInterface::BUS_OTHER, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_SATA, PD::ATTR_VALUE_INTERFACE_SATA_4K, DriveInterface::BUS_SATA, DriveInterface::MEDIUM_HDD},
    {PD::ATTR_VALUE_INTERFACE_SAS, PD::ATTR_VALUE_INTERFACE_SAS_4K, DriveInterface::BUS_SAS, DriveInterface::MEDIUM_HDD},
    {PD::ATTR_VALUE_INTERFACE_EXPANDER, PD::ATTR_VALUE_INTERFACE_EXPANDER_4K, DriveInterface::BUS_OTHER, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_SEP, PD::ATTR_VALUE_INTERFACE_SEP_4K, DriveInterface::BUS_OTHER, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_CONTROLLER, PD::ATTR_VALUE_INTERFACE_CONTROLLER_4K, DriveInterface::BUS_OTHER, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_SMP, PD::ATTR_VALUE_INTERFACE_SMP_4K, DriveInterface::BUS_OTHER, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_NVME_HDD, PD::ATTR_VALUE_INTERFACE_NVME_HDD_4K, DriveInterface::BUS_NVME, DriveInterface::MEDIUM_HDD},
    {PD::ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED, PD::ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED_4K, DriveInterface::BUS_OTHER, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_SATA_SSD, PD::ATTR_VALUE_INTERFACE_SATA_SSD_4K, DriveInterface::BUS_SATA, DriveInterface::MEDIUM_SSD},
    {PD::ATTR_VALUE_INTERFACE_SAS_SSD, PD::ATTR_VALUE_INTERFACE_SAS_SSD_4K, DriveInterface::BUS_SAS, DriveInterface::MEDIUM_SSD},
    {PD::ATTR_VALUE_INTERFACE_NVME_SSD, PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K, DriveInterface::BUS_NVME, DriveInterface::MEDIUM_SSD},
    {PD::ATTR_VALUE_INTERFACE_SATA_UNKNOWN, PD::ATTR_VALUE_INTERFACE_SATA_UNKNOWN_4K, DriveInterface::BUS_SATA, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_SAS_UNKNOWN, PD::ATTR_VALUE_INTERFACE_SAS_UNKNOWN_4K, DriveInterface::BUS_SAS, DriveInterface::MEDIUM_UNKNOWN},
    {PD::ATTR_VALUE_INTERFACE_NVME_UNKNOWN, PD::ATTR_VALUE_INTERFACE_NVME_UNKNOWN_4K, DriveInterface::BUS_NVME, DriveInterface::MEDIUM_UNKNOWN},
};

// Matches the whole text against both forms of each row. The flag is written only on a match, so a
// caller that passes one must give it a value first or check the result for null. The row returned
// belongs to the static table and must not be freed.
const DriveInterface* DriveInterface::Find(const std::string& value, bool* blocks4K)
{
    for (const DriveInterface& row : sDriveInterfaces) {
        if (value == row.value || value == row.value4K) {
            if (blocks4K)
                *blocks4K = value == row.value4K;
            return &row;
        }
    }
    return nullptr;
}

// A row of unknown medium does not count as a drive, even when its bus matches: the SATA unknown
// value gives false for BUS_SATA.
bool DriveInterface::IsDrive(const std::string& value, Bus bus)
{
    const DriveInterface* row = Find(value);
    return row && row->bus == bus && row->medium != MEDIUM_UNKNOWN;
}

// The reverse of Find: picks the text for a bus, medium and block size, or null when no row fits.
const char* DriveInterface::Value(Bus bus, Medium medium, bool blocks4K)
{
    // Several rows share BUS_OTHER with an unknown medium, so the pair would not single out one of
    // them; the first would win.
    if (bus == BUS_OTHER)
        return nullptr;
    for (const DriveInterface& row : sDriveInterfaces)
        if (row.bus == bus && row.medium == medium)
            return blocks4K ? row.value4K : row.value;
    return nullptr;
}

namespace {

// The fields the mappers read; an empty pointer reads as zeros.
struct DriveFields {
    unsigned int blockSize;
    unsigned int deviceFlags;
    unsigned int rpm;
    unsigned char deviceType;
    unsigned int extraFlags;
    unsigned int miscFlags;
};

// Copies the fields out so that the mappers need no null check of their own. With all zeros the
// interface is unknown, the protocol and media type are other, and there is no shingled recording.
DriveFields fieldsOf(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status)
{
    DriveFields fields = {0, 0, 0, 0, 0, 0};
    const _PHYSICAL_DRIVE_STATUS* s = status.get();
    if (s == nullptr)
        return fields;
    fields.blockSize = s->wLogicalBlockSize;
    fields.deviceFlags = s->bDeviceFlags;
    fields.rpm = s->dwRPM;
    fields.deviceType = s->bDeviceType;
    fields.extraFlags = s->wExtraDeviceFlags;
    fields.miscFlags = s->dwMiscDriveFlags;
    return fields;
}

// Either sign is enough: an rpm of 1 is a marker here and not a speed, and the flag bit counts
// whatever the rpm says.
bool isSolidState(const DriveFields& f) { return f.rpm == 1 || (f.extraFlags & 0x20u) != 0; }

// Ask isSolidState first: a drive with extra flag 0x20, rpm 0 and device flag 0x01 clear meets
// this test too, though its medium is known.
bool isRotationUnknown(const DriveFields& f) { return (f.deviceFlags & 0x01u) == 0 && f.rpm == 0; }

// Array data and array spare drives share the text of plain data and spare drives, so the
// attribute cannot tell them apart; m_type still can. Null means the type has no text, and the
// constructor then leaves the attribute out.
const char* driveTypeValue(PhysicalDrive::EnDriveType type)
{
    switch (type) {
    case PhysicalDrive::DRIVE_TYPE_DATA:
    case PhysicalDrive::DRIVE_TYPE_ARRAY_DATA:
        return PD::ATTR_VALUE_DRIVE_TYPE_DATA;
    case PhysicalDrive::DRIVE_TYPE_SPARE:
    case PhysicalDrive::DRIVE_TYPE_ARRAY_SPARE:
        return PD::ATTR_VALUE_DRIVE_TYPE_SPARE;
    case PhysicalDrive::DRIVE_TYPE_UNASSIGNED:
        return PD::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED;
    case PhysicalDrive::DRIVE_TYPE_HBA_MODE:
        return PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE;
    case PhysicalDrive::DRIVE_TYPE_HBA_MODE_PENDING:
        return PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING;
    case PhysicalDrive::DRIVE_TYPE_UNSUPPORTED_FOR_RAID:
        return PD::ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID;
    }
    return nullptr;
}

// The link rates a phy reports, in the order of the value tables below.
enum LinkRate {
    RATE_PHY_DISABLED,
    RATE_NEGOTIATION_FAILED,
    RATE_SATA_SPIN_UP_HOLD,
    RATE_1_5_GBPS,
    RATE_3_0_GBPS,
    RATE_6_0_GBPS,
    RATE_12_0_GBPS,
    RATE_22_5_GBPS,
    RATE_PCIE_GEN1,
    RATE_PCIE_GEN2,
    RATE_PCIE_GEN3,
    RATE_PCIE_GEN4,
    RATE_PCIE_GEN5,
    RATE_UNKNOWN,
    // Stays last, as it sizes the three tables below. A new rate needs its text at the same
    // position in each table; a missing entry at the end would be a null pointer, which must not
    // become a std::string.
    LINK_RATES
};
// The values of the three link-rate attributes, by rate.
const char* const sNegotiatedLinkRates[LINK_RATES] = {
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_PHY_DISABLED, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_NEGOTIATION_FAILED,
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_SATA_SPIN_UP_HOLD, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_1_5_GBPS,
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_3_0_GBPS, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_6_0_GBPS,
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_12_0_GBPS, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_22_5_GBPS,
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_PCIE_GEN1, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_PCIE_GEN2,
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_PCIE_GEN3, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_PCIE_GEN4,
    PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_PCIE_GEN5, PY::ATTR_VALUE_NEGOTIATED_LINK_RATE_UNKNOWN,
};
const char* const sNegotiatedPhysicalLinkRates[LINK_RATES] = {
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PHY_DISABLED,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_NEGOTIATION_FAILED,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_SATA_SPIN_UP_HOLD,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_1_5_GBPS, PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_3_0_GBPS,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_6_0_GBPS, PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_12_0_GBPS,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_22_5_GBPS, PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PCIE_GEN1,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PCIE_GEN2, PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PCIE_GEN3,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PCIE_GEN4, PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_PCIE_GEN5,
    PY::ATTR_VALUE_NEGOTIATED_PHYSICAL_LINK_RATE_UNKNOWN,
};
const char* const sMaximumLinkRates[LINK_RATES] = {
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_PHY_DISABLED, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_NEGOTIATION_FAILED,
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_SATA_SPIN_UP_HOLD, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_1_5_GBPS,
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_3_0_GBPS, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_6_0_GBPS,
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_12_0_GBPS, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_22_5_GBPS,
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_PCIE_GEN1, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_PCIE_GEN2,
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_PCIE_GEN3, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_PCIE_GEN4,
    PY::ATTR_VALUE_MAXIMUM_LINK_RATE_PCIE_GEN5, PY::ATTR_VALUE_MAXIMUM_LINK_RATE_UNKNOWN,
};

// The link rate of a code, SAS/SATA or PCIe column.
LinkRate linkRate(unsigned char code, bool pcie)
{
    // The same code means different rates by column: 10 is 6.0 Gbps for SAS/SATA but Gen3 for
    // PCIe. Codes 1 to 3 are states of a SAS/SATA link alone, so they read as unknown for PCIe.
    // The result is below LINK_RATES for any code, which keeps the table lookups in range.
    switch (code) {
    case 1:
        return pcie ? RATE_UNKNOWN : RATE_PHY_DISABLED;
    case 2:
        return pcie ? RATE_UNKNOWN : RATE_NEGOTIATION_FAILED;
    case 3:
        return pcie ? RATE_UNKNOWN : RATE_SATA_SPIN_UP_HOLD;
    case 8:
        return pcie ? RATE_PCIE_GEN1 : RATE_1_5_GBPS;
    case 9:
        return pcie ? RATE_PCIE_GEN2 : RATE_3_0_GBPS;
    case 10:
        return pcie ? RATE_PCIE_GEN3 : RATE_6_0_GBPS;
    case 11:
        return pcie ? RATE_PCIE_GEN4 : RATE_12_0_GBPS;
    case 12:
        return pcie ? RATE_PCIE_GEN5 : RATE_22_5_GBPS;
    default:
        return RATE_UNKNOWN;
    }
}

} // namespace

PhysicalDrive::PhysicalDrive(const std::string& handle, const unsigned int& number, const EnDriveType& type,
                             const unsigned char& lun)
    : ConcreteSCSIDevice(handle), ConcreteATADevice(handle), m_number(number), m_lun(lun), m_type(type)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE))));
    Receive(Core::Attribute(PD::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(Conversion::toString(m_number))));
    Receive(Core::Attribute(PD::ATTR_NAME_LUN_NUMBER, Core::AttributeValue(Conversion::toString(m_lun))));
    // The role attribute is optional: a type without a text leaves it out instead of publishing an
    // empty value.
    const char* role = driveTypeValue(m_type);
    if (role != nullptr)
        Receive(Core::Attribute(PD::ATTR_NAME_DRIVE_TYPE, Core::AttributeValue(std::string(role))));
}

PhysicalDrive::~PhysicalDrive() {}

// The number alone decides: a drive whose role or handle changed is still the same drive, and the
// LUN is not compared either.
bool PhysicalDrive::operator==(const Core::Device& other) const
{
    const PhysicalDrive* drive = dynamic_cast<const PhysicalDrive*>(&other);
    return drive != nullptr && drive->m_number == m_number;
}

// Brings this drive up to the state of the fresh one. Number and LUN stay as constructed; role and
// handles are taken over.
void PhysicalDrive::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    // Comes before the checks, so it takes effect even when the fresh device is of another type or
    // is this very object.
    Clear();
    const PhysicalDrive* drive = dynamic_cast<const PhysicalDrive*>(fresh.get());
    if (drive == nullptr || drive == this)
        return;
    m_type = drive->m_type;
    // The handle found now: the node in it is the controller's node of this
    // look (nodes are renumbered as devices come and go).
    static_cast<ConcreteSCSIDevice&>(*this) = static_cast<const ConcreteSCSIDevice&>(*drive);
    static_cast<ConcreteATADevice&>(*this) = static_cast<const ConcreteATADevice&>(*drive);
}

std::string PhysicalDrive::toStringImpl() const
{
    // The identity hangs on the storage system found from the parent, not on the parent itself, so
    // it does not name what lies between them.
    Common::shared_ptr<Core::Device> storage = storageSystemFinder(Lookup::parentOf(*this));
    return Lookup::identityOf(storage) + ",PD:" + getValueFor(PD::ATTR_NAME_DEVICE_NUMBER) + "." +
           Conversion::toString(m_lun);
}

Core::OperationReturn PhysicalDrive::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorPhysicalDrive>(visitor, *this);
}

// Numbers from 500 up stand for one actuator of a drive; PDPhysToLog makes them.
bool PhysicalDrive::isPDMultiActuator(const unsigned int& number) { return number > 499; }

// Takes the drive number back out and drops the actuator: 2501 gives 2001 / 1000 = 2. Meant for
// numbers that pass isPDMultiActuator, since below 500 the unsigned subtraction wraps to a huge
// value.
unsigned int PhysicalDrive::PDLogToPhys(const unsigned int& number) { return (number - 500u) / 1000u; }

// Drive 2 with actuator 1 becomes 2 * 1000 + 500 + 1 = 2501. An actuator is at most 255, so the
// offset stays below 1000 and PDLogToPhys gets the same drive back, as long as the product fits an
// unsigned int, which holds up to drive 4294966.
unsigned int PhysicalDrive::PDPhysToLog(const unsigned int& number, const unsigned char& actuator)
{
    return number * 1000u + 500u + actuator;
}

// Gives the plain form, before block size and rotation are known. Code 9 therefore reads as an
// NVMe HDD here even for a solid-state drive; interfaceTypeEx settles the medium.
std::string PhysicalDrive::interfaceType(const unsigned char& code)
{
    switch (code) {
    case 1:
        return PD::ATTR_VALUE_INTERFACE_SATA;
    case 2:
        return PD::ATTR_VALUE_INTERFACE_SAS;
    case 5:
        return PD::ATTR_VALUE_INTERFACE_EXPANDER;
    case 6:
        return PD::ATTR_VALUE_INTERFACE_SEP;
    case 7:
        return PD::ATTR_VALUE_INTERFACE_CONTROLLER;
    case 8:
        return PD::ATTR_VALUE_INTERFACE_SMP;
    case 9:
        return PD::ATTR_VALUE_INTERFACE_NVME_HDD;
    case 255:
        return PD::ATTR_VALUE_INTERFACE_PHY_NOT_CONNECTED;
    default:
        return PD::ATTR_VALUE_INTERFACE_UNKNOWN;
    }
}

// Starts from the plain form and refines it. Type 2 with 4096-byte blocks and rpm 1 gives the SAS
// SSD value in its 4K form; type 1 with 512-byte blocks and rpm 7200 stays plain SATA; type 1 with
// rpm 0 and no flags becomes SATA unknown.
std::string PhysicalDrive::interfaceTypeEx(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status)
{
    const DriveFields f = fieldsOf(status);
    const std::string kind = interfaceType(f.deviceType);
    const bool blocks4K = f.blockSize == 4096;
    const DriveInterface* row = DriveInterface::Find(kind);
    // Each value interfaceType returns has a row today; this covers one added there but not to the
    // table.
    if (!row)
        return kind;
    // Value() returns null for this bus, so the text has to come from the row itself.
    if (row->bus == DriveInterface::BUS_OTHER)
        return blocks4K ? row->value4K : row->value;
    // A drive: its medium refined by the rotation the controller reports.
    const DriveInterface::Medium medium = isSolidState(f)        ? DriveInterface::MEDIUM_SSD
                                          : isRotationUnknown(f) ? DriveInterface::MEDIUM_UNKNOWN
                                                                 : row->medium;
    // Cannot be null here: SATA, SAS and NVMe each have a row for HDD, SSD and unknown medium.
    // Keep it so when adding a bus, as a null pointer must not become a std::string.
    return DriveInterface::Value(row->bus, medium, blocks4K);
}

std::string PhysicalDrive::protocolType(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status)
{
    switch (fieldsOf(status).deviceType) {
    case 1:
        return PD::ATTR_VALUE_PROTOCOL_SATA;
    case 2:
        return PD::ATTR_VALUE_PROTOCOL_SAS;
    case 9:
        return PD::ATTR_VALUE_PROTOCOL_NVME;
    default:
        return PD::ATTR_VALUE_PROTOCOL_OTHER;
    }
}

// Follows the same order as interfaceTypeEx, so both agree on the medium; what is no drive ends as
// other at once.
std::string PhysicalDrive::mediaType(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status)
{
    const DriveFields f = fieldsOf(status);
    const std::string kind = interfaceType(f.deviceType);
    if (kind != PD::ATTR_VALUE_INTERFACE_SATA && kind != PD::ATTR_VALUE_INTERFACE_SAS &&
        kind != PD::ATTR_VALUE_INTERFACE_NVME_HDD)
        return PD::ATTR_VALUE_MEDIA_TYPE_OTHER;
    if (isSolidState(f))
        return PD::ATTR_VALUE_MEDIA_TYPE_SSD;
    // The exact opposite of isRotationUnknown: a drive that gives neither the flag nor a speed
    // falls through to other instead of passing for an HDD.
    if ((f.deviceFlags & 0x01u) != 0 || f.rpm != 0)
        return PD::ATTR_VALUE_MEDIA_TYPE_HDD;
    return PD::ATTR_VALUE_MEDIA_TYPE_OTHER;
}

// The first bit that is set wins, in the order HA, HM, DM: flags of 0x1800 give HA.
std::string PhysicalDrive::shingledMagneticRecordingSupport(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status)
{
    const unsigned int flags = fieldsOf(status).miscFlags;
    if (flags & 0x0800u)
        return PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HA;
    if (flags & 0x1000u)
        return PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_HM;
    if (flags & 0x2000u)
        return PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_DM;
    return PD::ATTR_VALUE_SHINGLED_MAGNETIC_RECORDING_SUPPORT_NONE;
}

std::string PhysicalDrive::lastFailureReason(const unsigned char& code)
{
    switch (code) {
// Each entry of the included list expands to one case, so a new reason needs only a line there. A
// number listed twice fails to compile as a duplicate case.
#define VORN_LAST_FAILURE_REASON(number, suffix) \
    case number:                                 \
        return PD::ATTR_VALUE_LAST_FAILURE_REASON_##suffix;
#include "lastfailurereasons.def"
#undef VORN_LAST_FAILURE_REASON
    default:
        return PD::ATTR_VALUE_LAST_FAILURE_REASON_UNKNOWN;
    }
}

// This and the two functions below differ only in the table they read; linkRate makes the choice
// for all three.
std::string PhysicalDrive::negotiatedLinkRate(const unsigned char& code, const bool& pcie)
{
    return sNegotiatedLinkRates[linkRate(code, pcie)];
}

std::string PhysicalDrive::negotiatedPhysicalLinkRate(const unsigned char& code, const bool& pcie)
{
    return sNegotiatedPhysicalLinkRates[linkRate(code, pcie)];
}

std::string PhysicalDrive::maximumLinkRate(const unsigned char& code, const bool& pcie)
{
    return sMaximumLinkRates[linkRate(code, pcie)];
}

// Reads one drive's status through the controller; the device argument is not used. The status is
// handed over whatever the result says, so a caller must look at the result to tell a drive of
// zeros from a failed command.
Core::OperationReturn PhysicalDrive::identifyPhysicalDrive(Common::shared_ptr<Core::Device> /*device*/,
                                                           BMICDevice& controller, const unsigned short& number,
                                                           Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status,
                                                           const unsigned char& lun)
{
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true> command(number, lun);
    // Starts as success and is passed to executeCommand along with the command.
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    DeviceCommandReturn::executeCommand(command, controller, result);
    // The caller gets what the command left, zeros when nothing came back:
    // the command's own buffer, which goes with it otherwise.
    status.swap(command.m_buffer);
    return result;
}

} // namespace Schema

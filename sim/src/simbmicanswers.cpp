// The controller (BMIC) commands of the array controller model: a table of
// answers by opcode, each writing its reply from the model's state at the
// byte offsets of the model's own layout table (simbmiclayouts.h). Replies
// are cut to the CDB transfer length and to the room the request gave.
#include "simarraycontroller.h"

#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simcomponentflash.h"
#include "simdriveinfo.h"
#include "simscsidisk.h"
#include "simstate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Sim {

namespace {

struct Cdb
{
    std::uint8_t direction;   // 26h read, 27h write
    std::uint8_t opcode;
    std::uint16_t index;      // CDB byte 1 low, byte 9 high
    std::uint32_t parameter;  // CDB bytes 2-5
    std::uint16_t length;     // CDB bytes 7-8
    std::uint16_t physicalDrive() const { return static_cast<std::uint16_t>((parameter >> 24) | (index & 0xFF00)); }
};

Cdb Decode(const std::vector<std::uint8_t>& cdb)
{
    Cdb c;
    c.direction = cdb[0];
    c.opcode = cdb[6];
    c.index = static_cast<std::uint16_t>(cdb[1] | (cdb[9] << 8));
    c.parameter = static_cast<std::uint32_t>(BigEndian(cdb, 2, 4));
    c.length = static_cast<std::uint16_t>(BigEndian(cdb, 7, 2));
    return c;
}

// A zero reply of a layout's size.
std::vector<std::uint8_t> Blank(const char* layout)
{
    return std::vector<std::uint8_t>(BmicLayouts::LayoutSize(layout), 0);
}

// A number into a member, little-endian in the member's width (at most 8).
void Put(std::vector<std::uint8_t>& reply, const char* layout, const char* member, std::uint64_t value)
{
    const std::size_t at = BmicLayouts::Offset(layout, member);
    const std::size_t width = std::min<std::size_t>(BmicLayouts::Size(layout, member), 8);
    for (std::size_t i = 0; i < width; ++i)
        reply[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t Get(const std::vector<std::uint8_t>& reply, const char* layout, const char* member)
{
    const std::size_t at = BmicLayouts::Offset(layout, member);
    const std::size_t width = std::min<std::size_t>(BmicLayouts::Size(layout, member), 8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(reply[at + i]) << (8 * i);
    return value;
}

// Text into a character member, blank-padded.
void PutMemberText(std::vector<std::uint8_t>& reply, const char* layout, const char* member, const std::string& text)
{
    PutText(reply, BmicLayouts::Offset(layout, member), BmicLayouts::Size(layout, member), text);
}

// The identify (15h) of an expander entry: the controller reports the
// expander's vendor where a drive's model starts, its product where a
// drive's serial number is, its revision, its SAS address as the WWID, the
// box it belongs to (FFh: none) and its port.
void ExpanderIdentify(std::vector<std::uint8_t>& reply, const ArrayController::PhysicalEntry& entry)
{
    const char* L = "PHYSICAL_DRIVE_STATUS";
    PutMemberText(reply, L, "sDriveModel", entry.vendor.substr(0, 8));
    PutMemberText(reply, L, "sDriveSerialNumber", entry.product.substr(0, 16));
    PutMemberText(reply, L, "sDriveFirmwareRevision", entry.revision);
    PutMemberText(reply, L, "sPhysicalPort", entry.port);
    Put(reply, L, "bPhysicalBox", entry.box);
    Put(reply, L, "bBoxIndex", entry.box);
    std::copy(entry.wwid.begin(), entry.wwid.end(), reply.begin() + BmicLayouts::Offset(L, "bWWID"));
}

void SetBit(std::uint8_t* map, std::size_t bytes, std::uint16_t drive)
{
    if (drive / 8u < bytes)
        map[drive / 8u] = static_cast<std::uint8_t>(map[drive / 8u] | (1u << (drive % 8u)));
}

// A drive map in the form the controller's physical limit calls for: up to
// 128 drives the 4-byte map (drives 0-31) and the 16-byte map; above, an
// extended map in the reply's variable part at the cursor `next` (the
// reserved bytes closing the layout first, so a fixed-length reply still
// holds it), found through a 16-bit offset field. `stem` names the map's
// three members: dw<stem>, pbBig<stem>, wOffsetToExtended<stem>.
void PutPhysicalMap(std::vector<std::uint8_t>& reply, const char* layout, std::uint16_t maxPhysical,
                    const std::set<std::uint16_t>& drives, const std::string& stem, std::size_t& next)
{
    const std::string small = "dw" + stem, big = "pbBig" + stem, field = "wOffsetToExtended" + stem;
    if (maxPhysical > 128) {
        const std::size_t bytes = (maxPhysical + 7u) / 8u;
        const std::size_t at = BmicLayouts::PlaceVariable(reply, next, bytes);
        for (std::uint16_t d : drives)
            SetBit(reply.data() + at, bytes, d);
        Put(reply, layout, field.c_str(), at);
        return;
    }
    std::uint32_t smallMap = 0;
    const std::size_t bigAt = BmicLayouts::Offset(layout, big.c_str());
    for (std::uint16_t d : drives) {
        SetBit(reply.data() + bigAt, BmicLayouts::Size(layout, big.c_str()), d);
        if (d < 32)
            smallMap |= 1u << d;
    }
    Put(reply, layout, small.c_str(), smallMap);
}

void PutTotal(std::vector<std::uint8_t>& reply, const char* layout)
{
    Put(reply, layout, "dwTotalStructureLength", reply.size());
}

ScsiReply Answer(const std::vector<std::uint8_t>& data, const ScsiCommand& command, const Cdb& cdb)
{
    ScsiReply reply;
    reply.Answer(data, std::min<std::uint32_t>(command.dataInLength, cdb.length));
    return reply;
}

} // namespace

bool ArrayController::DriveNumber(const PhysicalEntry& entry, std::uint16_t& number)
{
    if (entry.deviceType == 7 || (entry.lun[3] & 0x3F) != 0)
        return false;
    number = static_cast<std::uint16_t>((((entry.lun[7] & 0x3F) - 1) * 256) + entry.lun[6]);
    return true;
}

namespace {

// What a fault given for one opcode and address does to the reply.
bool FaultReply(const Fault& fault, ScsiReply& reply)
{
    switch (fault.kind) {
    case Fault::ERRNO:
    case Fault::VANISH:
        reply.error = fault.error;
        break;
    case Fault::CHECK_CONDITION:
    case Fault::SCSI_STATUS:
        reply.status = fault.scsiStatus;
        reply.sense = fault.sense;
        break;
    case Fault::TRANSPORT_STATUS:
        reply.hostStatus = fault.hostStatus;
        reply.driverStatus = fault.driverStatus;
        reply.status = fault.scsiStatus;
        reply.sense = fault.sense;
        break;
    case Fault::COMMAND_STATUS:
        reply.commandStatus = fault.commandStatus;
        reply.hasCommandStatus = true;
        break;
    default:
        return false;
    }
    reply.faulted = true;
    return true;
}

} // namespace

ScsiReply ArrayController::Bmic(const ScsiCommand& command)
{
    const Cdb cdb = Decode(command.cdb);
    // Faults for this opcode and address, first match first.
    bool shortReply = false;
    std::uint32_t shortLength = 0;
    bool reportsLength = false;
    std::uint32_t lengthFieldOffset = 0;
    if (cdb.direction == 0x27)
        m_bmic.writesTaken.insert(cdb.opcode);
    for (auto it = m_bmic.faults.begin(); it != m_bmic.faults.end(); ++it) {
        if (it->address.scsi || !it->address.Matches(command.cdb) ||
            (it->afterWrite >= 0 && m_bmic.writesTaken.count(static_cast<std::uint8_t>(it->afterWrite)) == 0))
            continue;
        const Fault fault = it->fault;
        reportsLength = it->reportsLength;
        lengthFieldOffset = it->lengthFieldOffset;
        if (!it->always && --it->fault.remaining == 0)
            m_bmic.faults.erase(it);
        ScsiReply reply;
        if (FaultReply(fault, reply))
            return reply;
        // Taken and answered as done, but nothing of it applied.
        if (fault.kind == Fault::IGNORED) {
            reply.Answer(std::vector<std::uint8_t>(command.dataInLength, 0), command.dataInLength);
            return reply;
        }
        if (fault.kind == Fault::SHORT_REPLY) {
            shortReply = true;
            shortLength = fault.length;
        }
        break;
    }
    ScsiReply reply;
    if (cdb.direction == 0x27 && cdb.opcode == 0x68)
        reply = Carrier(command);
    else if (command.cdb.size() == 16 && (cdb.opcode == 0x20 || cdb.opcode == 0x30))
        reply = BlockIO(command, cdb.opcode == 0x20);
    else
        reply = AnswerBmic(command, cdb.direction == 0x26);
    if (shortReply && reply.dataIn.size() > shortLength) {
        reply.dataIn.resize(shortLength);
        reply.faulted = true;
    }
    if (shortReply && reportsLength && lengthFieldOffset + 4 <= reply.dataIn.size())
        PutLittle32(reply.dataIn.data(), lengthFieldOffset, shortLength);
    return reply;
}

bool ArrayController::ScsiFault(const ScsiCommand& command, ScsiReply& reply)
{
    for (auto it = m_bmic.faults.begin(); it != m_bmic.faults.end(); ++it) {
        // A fault armed by a write waits for it on this route too.
        if (!it->address.scsi || !it->address.Matches(command.cdb) ||
            (it->afterWrite >= 0 && m_bmic.writesTaken.count(static_cast<std::uint8_t>(it->afterWrite)) == 0))
            continue;
        const Fault fault = it->fault;
        if (!it->always && --it->fault.remaining == 0)
            m_bmic.faults.erase(it);
        return FaultReply(fault, reply);
    }
    return false;
}

ScsiReply ArrayController::AnswerBmic(const ScsiCommand& command, bool read)
{
    const Cdb cdb = Decode(command.cdb);
    // What a controller keeps changes only by the commands that write.
    if (!read)
        StateChanged();
    if (read) {
        auto fixed = m_bmicReplies.find(cdb.opcode);
        if (fixed != m_bmicReplies.end()) {
            ScsiReply reply;
            reply.Answer(fixed->second, command.dataInLength);
            return reply;
        }
    }
    auto answer = m_bmicAnswers.find(static_cast<std::uint16_t>((read ? 0 : 0x100) | cdb.opcode));
    const BmicReplySpec* entry = nullptr;
    if (read)
        for (const BmicReplySpec& s : m_bmic.replies)
            if (s.address.Matches(command.cdb)) {
                entry = &s;
                break;
            }
    if (entry) {
        // The computed answer, whole, then the entry over it.
        std::vector<std::uint8_t> data;
        if (answer != m_bmicAnswers.end()) {
            ScsiCommand whole = command;
            whole.cdb[7] = 0xFF;
            whole.cdb[8] = 0xFF;
            whole.dataInLength = 0xFFFF;
            ScsiReply computed = answer->second(*this, whole);
            if (computed.status == 0 && computed.error == 0)
                data = computed.dataIn;
        }
        ApplyReplySpec(*entry, m_bmic.maxPhysical, data);
        return Answer(data, command, cdb);
    }
    if (answer != m_bmicAnswers.end())
        return answer->second(*this, command);
    if (read)
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    // Other data-out and no-data commands are accepted; their payload is kept.
    m_bmic.written[cdb.opcode].push_back(command.dataOut);
    return ScsiReply();
}

void ArrayController::InstallBmicAnswers()
{
    // The drives present, by number; tapes and enclosure processors are
    // also in the non-disk map.
    auto drives = [](ArrayController& c, std::set<std::uint16_t>& present, std::set<std::uint16_t>& nonDisk) {
        for (const PhysicalEntry& e : c.m_physical) {
            std::uint16_t number = 0;
            if (e.deviceType == 5 || !DriveNumber(e, number))
                continue;
            present.insert(number);
            if (e.deviceType == 6 || (e.flags & 0x01))
                nonDisk.insert(number);
        }
    };

    m_bmicAnswers[0x11] = [drives](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "IDENTIFY_CONTROLLER";
        std::vector<std::uint8_t> reply = Blank(L);
        Put(reply, L, "bConfiguredLogicalDrives", std::min<std::size_t>(c.m_logical.size(), 255));
        PutMemberText(reply, L, "sRAMFirmwareRev", c.revision);
        PutMemberText(reply, L, "sROMFirmwareRev", c.revision);
        PutMemberText(reply, L, "sVendorID", c.vendor);
        PutMemberText(reply, L, "sProductID", c.product);
        Put(reply, L, "wMaximumLogicalDevicesSupported", c.m_bmic.maxLogical);
        Put(reply, L, "wMaximumPhysicalDevicesSupported", c.m_bmic.maxPhysical);
        Put(reply, L, "dwFixedStructureLength", c.m_bmic.fixedLength ? c.m_bmic.fixedLength : reply.size());
        Put(reply, L, "bPCISlot", c.m_bmic.pciSlot);
        Put(reply, L, "wExtendedPCISlot", c.m_bmic.extendedPciSlot);
        if (c.m_bmic.senseFeatures) {
            Put(reply, L, "dwYetMoreControllerFlags", Get(reply, L, "dwYetMoreControllerFlags") | (1u << 20));
            Put(reply, L, "dwEvenMoreControllerFlags", Get(reply, L, "dwEvenMoreControllerFlags") | (1u << 31));
        }
        std::set<std::uint16_t> present, nonDisk;
        drives(c, present, nonDisk);
        std::size_t next = BmicLayouts::VariablePartStart(L);
        PutPhysicalMap(reply, L, c.m_bmic.maxPhysical, present, "DrivePresentMap", next);
        PutPhysicalMap(reply, L, c.m_bmic.maxPhysical, c.m_bmic.externalDrives, "ExternalDriveMap", next);
        PutPhysicalMap(reply, L, c.m_bmic.maxPhysical, nonDisk, "NonDiskMap", next);
        if (c.m_bmic.identifyLength > reply.size())
            reply.resize(c.m_bmic.identifyLength, 0);
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x15] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "PHYSICAL_DRIVE_STATUS";
        std::vector<std::uint8_t> reply = Blank(L);
        const std::uint16_t wanted = cdb.physicalDrive();
        for (const PhysicalEntry& e : c.m_physical) {
            std::uint16_t number = 0;
            // An external controller answers by its own number (LUN byte 0).
            if (e.deviceType == 7)
                number = e.lun[0];
            else if (!DriveNumber(e, number))
                continue;
            if (number != wanted)
                continue;
            if (e.deviceType == 5) {
                ExpanderIdentify(reply, e);
                break;
            }
            Put(reply, L, "wLogicalBlockSize", 512);
            auto target = c.m_targets.find(e.lun);
            ScsiDisk* disk = target == c.m_targets.end() ? nullptr : dynamic_cast<ScsiDisk*>(target->second.get());
            DriveIdentifyDefaults(reply, disk);
            // A drive in a carrier: drive and carrier authenticated (80h,
            // 01h), and the major number of the carrier's running version
            // as its application version: all of it the controller reports.
            auto carrier = c.m_components.carriers.find(number);
            std::uint8_t major = 0;
            if (carrier != c.m_components.carriers.end()) {
                Put(reply, L, "bDriveAuthentication", 0x80);
                Put(reply, L, "bKestruneAuthentication", 0x01);
                if (CarrierMajorVersion(carrier->second.revision, major))
                    Put(reply, L, "bKestruneApplicationVersion", major);
            }
            if (disk) {
                const ScsiDisk::Identity& identity = disk->GetIdentity();
                // The INQUIRY fields as the drive gives them: vendor in 8
                // characters, product in 16 (product at byte 20).
                PutMemberText(reply, L, "sDriveModel", (identity.vendor + std::string(8, ' ')).substr(0, 8) +
                                                          (identity.product + std::string(16, ' ')).substr(0, 16));
                PutMemberText(reply, L, "sDriveSerialNumber", identity.serial);
                PutMemberText(reply, L, "sDriveFirmwareRevision", identity.revision);
            }
            std::copy(e.wwid.begin(), e.wwid.end(), reply.begin() + BmicLayouts::Offset(L, "bWWID"));
            break;
        }
        return Answer(reply, command, cdb);
    };

    // 92h of a tape: the pass-through inquiry the controller sends it, from
    // the tape model (peripheral type, vendor, product and revision of the
    // standard inquiry data, the device-information type and serial, and
    // the vendor's own page where the tape has one, with the revision it
    // runs); a description's entry is written over it. Other drives have
    // none.
    m_bmicAnswers[0x92] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "PASS_THROUGH_SPECIAL_INQUIRY";
        for (const PhysicalEntry& e : c.m_physical) {
            std::uint16_t number = 0;
            if (e.deviceType == 5 || !DriveNumber(e, number) || number != cdb.physicalDrive())
                continue;
            auto target = c.m_targets.find(e.lun);
            TapeDriveModel* tape =
                target == c.m_targets.end() ? nullptr : dynamic_cast<TapeDriveModel*>(target->second.get());
            if (tape == nullptr)
                break;
            const ScsiDisk::Identity& identity = tape->GetIdentity();
            std::vector<std::uint8_t> reply = Blank(L);
            const std::size_t standard = BmicLayouts::Offset(L, "standardInquiryResponse");
            const std::size_t information = BmicLayouts::Offset(L, "deviceInformationResponse");
            auto text = [&reply](std::size_t at, const std::string& value, std::size_t width) {
                const std::string padded = (value + std::string(width, ' ')).substr(0, width);
                std::copy(padded.begin(), padded.end(), reply.begin() + static_cast<std::ptrdiff_t>(at));
            };
            Put(reply, L, "dwNumberInquiryCommands", 3);
            reply[standard] = identity.deviceType;
            text(standard + 8, identity.vendor, 8);
            text(standard + 16, identity.product, 16);
            text(standard + 32, identity.revision, 4);
            reply[information] = identity.deviceType;
            text(information + 4, identity.serial, 16);
            if (tape->vendorPage) {
                const std::size_t vendor = BmicLayouts::Offset(L, "vendorInquiryResponse");
                text(vendor + 8, tape->vendorPageVendor, 8);
                text(vendor + 16, tape->vendorPageProduct, 16);
                text(vendor + 32, identity.revision, 4);
            }
            return Answer(reply, command, cdb);
        }
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    };

    // 12h: failed, replacement and active-spare maps, and which drive each
    // active spare stands in for (one byte a drive, or 16 bits a drive in
    // the extended form).
    m_bmicAnswers[0x12] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "LOGICAL_DRIVE_STATUS";
        std::vector<std::uint8_t> reply = Blank(L);
        const LogicalDriveState& ld = c.m_bmic.logicalDrives[cdb.index];
        const std::uint16_t m = c.m_bmic.maxPhysical;
        std::size_t next = BmicLayouts::VariablePartStart(L);
        PutPhysicalMap(reply, L, m, ld.failed, "DriveFailureMap", next);
        PutPhysicalMap(reply, L, m, ld.rebuilding, "ReplacementDriveMap", next);
        PutPhysicalMap(reply, L, m, ld.activeSparesGiven ? ld.activeSpares : ld.spares, "ActiveSpareMap", next);
        if (!ld.spareToReplace.empty()) {
            if (m > 128) {
                const std::size_t at = BmicLayouts::PlaceVariable(reply, next, 2u * m);
                for (const auto& p : ld.spareToReplace)
                    if (p.first < m)
                        PutLittle16(reply.data(), at + 2u * p.first, p.second);
                Put(reply, L, "wOffsetToExtendedSpareToReplaceMap", at);
            } else {
                const std::size_t at = BmicLayouts::Offset(L, "pbBigSpareToReplaceMap");
                for (const auto& p : ld.spareToReplace)
                    if (p.first < BmicLayouts::Size(L, "pbBigSpareToReplaceMap"))
                        reply[at + p.first] = static_cast<std::uint8_t>(p.second);
            }
        }
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    // 50h the configuration, 55h the original configuration (the same
    // unless the logical drive has one; 50h then says so in bit 1 of
    // bConfigurationFlags).
    auto logicalConfig = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "LOGICAL_DRIVE_CONFIG";
        std::vector<std::uint8_t> reply = Blank(L);
        const LogicalDriveState& ld = c.m_bmic.logicalDrives[cdb.index];
        const std::uint16_t m = c.m_bmic.maxPhysical;
        const bool original = cdb.opcode == 0x55 && ld.hasOriginal;
        const std::set<std::uint16_t>& data = original ? ld.originalDrives : ld.dataDrives;
        std::size_t next = BmicLayouts::VariablePartStart(L);
        PutPhysicalMap(reply, L, m, data, "DriveAssignmentMap", next);
        PutPhysicalMap(reply, L, m, ld.spares, "SpareAssignmentMap", next);
        Put(reply, L, "wAssignedDrives", data.size());
        if (cdb.opcode == 0x50 && ld.hasOriginal)
            Put(reply, L, "bConfigurationFlags", Get(reply, L, "bConfigurationFlags") | 0x02);
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };
    m_bmicAnswers[0x50] = [logicalConfig](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        auto ld = c.m_bmic.logicalDrives.find(cdb.index);
        if (ld != c.m_bmic.logicalDrives.end() && !ld->second.writtenConfig.empty())
            return Answer(ld->second.writtenConfig, command, cdb);
        return logicalConfig(c, command);
    };
    m_bmicAnswers[0x55] = logicalConfig;
    // 51h written: the logical drive's new configuration, kept whole.
    m_bmicAnswers[0x151] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        c.m_bmic.written[0x51].push_back(command.dataOut);
        c.m_bmic.logicalDrives[cdb.index].writtenConfig = command.dataOut;
        return ScsiReply();
    };

    // 64h: the controller parameters, as 63h last wrote them.
    m_bmicAnswers[0x64] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = c.m_bmic.controllerParameters;
        reply.resize(std::max<std::size_t>(reply.size(), BmicLayouts::LayoutSize("CONTROLLER_PARAMETERS")), 0);
        return Answer(reply, command, cdb);
    };
    m_bmicAnswers[0x163] = [](ArrayController& c, const ScsiCommand& command) {
        c.m_bmic.written[0x63].push_back(command.dataOut);
        c.m_bmic.controllerParameters = command.dataOut;
        return ScsiReply();
    };

    // 5Dh: the mirror pairs (or parity groups, mirror sets) of a logical
    // drive, one 16-bit word a drive number.
    m_bmicAnswers[0x5D] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "MIRROR_DRIVE_PAIR_INFO";
        std::vector<std::uint8_t> reply = Blank(L);
        auto ld = c.m_bmic.logicalDrives.find(cdb.index);
        if (ld != c.m_bmic.logicalDrives.end()) {
            const std::size_t at = BmicLayouts::Offset(L, "pwPairedDrive");
            const std::size_t words = BmicLayouts::Size(L, "pwPairedDrive") / 2;
            for (const auto& p : ld->second.pairedDrive)
                if (p.first < words)
                    PutLittle16(reply.data(), at + 2u * p.first, p.second);
        }
        Put(reply, L, "dwFixedStructureLength", reply.size());
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x61] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "SENSE_FEATURE";
        std::vector<std::uint8_t> reply = Blank(L);
        const std::size_t headerSize = BmicLayouts::LayoutSize("SENSE_FEATURE_PAGE_HEADER");
        std::vector<FeaturePage> pages = c.m_bmic.featurePages;
        if (pages.empty()) {
            FeaturePage raid;
            raid.page = 2;
            raid.subpage = 1;
            raid.body.assign(BmicLayouts::LayoutSize("SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1") - headerSize, 0);
            pages.push_back(raid);
        }
        const std::size_t start = BmicLayouts::Offset(L, "StartingHeader");
        reply[start + BmicLayouts::Offset("SENSE_FEATURE_STARTING_HEADER", "bRequestedPage")] =
            static_cast<std::uint8_t>(cdb.parameter >> 24);
        reply[start + BmicLayouts::Offset("SENSE_FEATURE_STARTING_HEADER", "bRequestedSubPage")] =
            static_cast<std::uint8_t>(cdb.parameter >> 16);
        std::size_t at = start + BmicLayouts::LayoutSize("SENSE_FEATURE_STARTING_HEADER");
        for (const FeaturePage& p : pages) {
            const std::size_t size = headerSize + p.body.size();
            if (at + size > reply.size())
                break;
            reply[at + BmicLayouts::Offset("SENSE_FEATURE_PAGE_HEADER", "bPageCode")] = p.page;
            reply[at + BmicLayouts::Offset("SENSE_FEATURE_PAGE_HEADER", "bSubPageCode")] = p.subpage;
            // wPageLength counts the data bytes after the header.
            PutLittle16(reply.data(), at + BmicLayouts::Offset("SENSE_FEATURE_PAGE_HEADER", "wPageLength"),
                        static_cast<std::uint16_t>(p.length >= 0 ? p.length : static_cast<int>(p.body.size())));
            std::copy(p.body.begin(), p.body.end(), reply.begin() + static_cast<std::ptrdiff_t>(at + headerSize));
            at += size;
        }
        PutLittle16(reply.data(), start + BmicLayouts::Offset("SENSE_FEATURE_STARTING_HEADER", "wTotalLength"),
                    static_cast<std::uint16_t>(at));
        return Answer(reply, command, cdb);
    };

    // 65h: a box's installed and bus maps by CDB bytes 4-5 (byte 5 the box,
    // byte 4 the second index).
    m_bmicAnswers[0x65] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "SENSE_BUS_PARAMETERS";
        std::vector<std::uint8_t> reply = Blank(L);
        const std::uint16_t selector = static_cast<std::uint16_t>(cdb.parameter & 0xFFFF);
        auto it = c.m_bmic.busDrives.find(selector);
        const std::set<std::uint16_t> none;
        const std::set<std::uint16_t>& installed = it == c.m_bmic.busDrives.end() ? none : it->second;
        std::size_t next = BmicLayouts::VariablePartStart(L);
        PutPhysicalMap(reply, L, c.m_bmic.maxPhysical, installed, "InstalledDriveMap", next);
        PutPhysicalMap(reply, L, c.m_bmic.maxPhysical, installed, "BusMap", next);
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    // C1h: the controller's cache status, or with 1 in CDB byte 1 the cache
    // of one logical drive (selector in CDB bytes 2-3, drive in 4-5).
    m_bmicAnswers[0xC1] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        if ((cdb.index & 0xFF) == 1) {
            std::vector<std::uint8_t> reply = Blank("LU_CACHE_SENSE");
            // Which selector and drive it answers: selector, then the drive.
            reply[0] = static_cast<std::uint8_t>(cdb.parameter >> 16);
            PutLittle16(reply.data(), 1, static_cast<std::uint16_t>(cdb.parameter & 0xFFFF));
            return Answer(reply, command, cdb);
        }
        const char* L = "CACHE_CONFIG_STATUS";
        std::vector<std::uint8_t> reply = Blank(L);
        Put(reply, L, "wMaximumLogicalDevicesSupported", c.m_bmic.maxLogical);
        const bool extended = c.m_bmic.maxLogical > 32;
        Put(reply, L, "dwFixedStructureLength",
            extended ? reply.size() : BmicLayouts::Offset(L, "wOffsetToExtendedCacheDisabledMap"));
        std::size_t mapAt = BmicLayouts::Offset(L, "dwCacheDisabledMap");
        std::size_t mapBytes = 4;
        if (extended) {
            mapBytes = (c.m_bmic.maxLogical + 7u) / 8u;
            std::size_t next = BmicLayouts::VariablePartStart(L);
            mapAt = BmicLayouts::PlaceVariable(reply, next, mapBytes);
            Put(reply, L, "wOffsetToExtendedCacheDisabledMap", mapAt);
        }
        for (const auto& ld : c.m_bmic.logicalDrives)
            if (ld.second.cacheDisabled)
                SetBit(reply.data() + mapAt, mapBytes, ld.first);
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0x116] = [](ArrayController& c, const ScsiCommand& command) {
        c.m_bmic.maintenance = command.dataOut;
        c.m_bmic.written[0x16].push_back(command.dataOut);
        return ScsiReply();
    };
    m_bmicAnswers[0x17] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        std::vector<std::uint8_t> reply = c.m_bmic.maintenance;
        if (reply.empty()) {
            const char* L = "MAINTENANCE_OPERATION";
            reply = Blank(L);
            Put(reply, L, "wMaximumPhysicalDevicesSupported", c.m_bmic.maxPhysical);
            Put(reply, L, "dwFixedStructureLength", reply.size());
            if (c.m_bmic.maxPhysical > 128) {
                const std::size_t at = reply.size();
                reply.resize(at + c.m_bmic.maxPhysical, 0);
                Put(reply, L, "wOffsetToExtendedMaintenanceFlags", at);
            }
            PutTotal(reply, L);
        }
        return Answer(reply, command, cdb);
    };

    m_bmicAnswers[0xE5] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "ERASE_STATE";
        std::vector<std::uint8_t> reply = Blank(L);
        Put(reply, L, "wMaximumPhysicalDevicesSupported", c.m_bmic.maxPhysical);
        Put(reply, L, "wMaximumLogicalDevicesSupported", c.m_bmic.maxLogical);
        Put(reply, L, "dwFixedStructureLength", BmicLayouts::Offset(L, "reserved"));
        const std::size_t physicalAt = reply.size();
        reply.resize(physicalAt + 2u * c.m_bmic.maxPhysical + 2u * c.m_bmic.maxLogical, 0);
        Put(reply, L, "wOffsetToPhysicalDriveEraseState", physicalAt);
        Put(reply, L, "wOffsetToLogicalDriveEraseState", physicalAt + 2u * c.m_bmic.maxPhysical);
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    // 70h: controller-wide surface status; wSurfaceDelay nonzero while the
    // surface scan runs.
    m_bmicAnswers[0x70] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const char* L = "SURFACE_STATUS";
        std::vector<std::uint8_t> reply = Blank(L);
        Put(reply, L, "wMaximumLogicalDevicesSupported", c.m_bmic.maxLogical);
        Put(reply, L, "dwFixedStructureLength", BmicLayouts::Offset(L, "dwOffsetToExtendedSurfaceAnalysisPassTime"));
        Put(reply, L, "wSurfaceDelay", c.m_bmic.surfaceDelay);
        PutTotal(reply, L);
        return Answer(reply, command, cdb);
    };

    // E8h: managed self-encrypting drives; sub-commands 7 and 8 answer the
    // extended 640-byte forms.
    m_bmicAnswers[0xE8] = [](ArrayController&, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const std::uint8_t sub = static_cast<std::uint8_t>(cdb.parameter);
        std::vector<std::uint8_t> reply = Blank((sub == 7 || sub == 8) ? "SED_FOREIGN_KEY_IDENTIFIER_EXTENDED"
                                                                       : "SED_CONTROLLER_PASSWORD_STATUS");
        reply[0] = sub;
        return Answer(reply, command, cdb);
    };

    // EEh: power modes; sub-command 1 the 17-byte power mode, 3 the default.
    m_bmicAnswers[0xEE] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        const std::uint8_t sub = static_cast<std::uint8_t>(cdb.parameter);
        if (sub == 3) {
            std::vector<std::uint8_t> reply = Blank("GET_DEFAULT_POWER_MODE");
            Put(reply, "GET_DEFAULT_POWER_MODE", "bDefaultPowerMode", c.m_bmic.defaultPowerMode);
            return Answer(reply, command, cdb);
        }
        if (sub == 1) {
            std::vector<std::uint8_t> reply = Blank("GET_POWER_MODE");
            Put(reply, "GET_POWER_MODE", "dwPowerModeOperational", c.m_bmic.powerMode);
            return Answer(reply, command, cdb);
        }
        return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    };

    // D4h written: online firmware activation. Initiate and soft reset move
    // their 16 bytes both ways and get them back; the payload is kept.
    m_bmicAnswers[0x1D4] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        c.m_bmic.written[0xD4].push_back(command.dataOut);
        if (command.direction != ScsiCommand::BOTH)
            return ScsiReply();
        std::vector<std::uint8_t> reply = command.dataOut;
        reply.resize(std::max<std::size_t>(reply.size(), BmicLayouts::LayoutSize("OFA_RESPONSE_DATA")), 0);
        return Answer(reply, command, cdb);
    };

    // 27h: the deferred drive-update status of a drive.
    m_bmicAnswers[0x27] = [](ArrayController& c, const ScsiCommand& command) {
        const Cdb cdb = Decode(command.cdb);
        auto it = c.m_bmic.deferredStatus.find(cdb.physicalDrive());
        std::vector<std::uint8_t> reply =
            it != c.m_bmic.deferredStatus.end() ? it->second : Blank("SENSE_DEFERRED_UPDATE_STATUS");
        return Answer(reply, command, cdb);
    };
    InstallDriveInfoAnswers(*this);
}

} // namespace Sim
